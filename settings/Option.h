#pragma once

#include <string>

/// The hotel code the encoder is opened with, kept with ConfigFilePath in section
/// "DoorlockOption" of Option.ini. Only these two keys are read and written; the rest of the
/// file is left alone. Values are not checked here: OpenPort tests the code's length.
class TOption {
public:
    /// Stores the path; does not touch the file.
    explicit TOption(std::string fileName);

    /// Reads both keys; a missing file or key gives the empty text.
    void Load();
    /// Writes both keys, creating file and section when needed. Throws std::runtime_error
    /// "Unable to write to <path>" on failure.
    void Save() const;

    const std::string FileName;
    /// Kept and written back unchanged; nothing else uses it.
    std::string ConfigFilePath;
    /// The hotel code, meant to be exactly 40 characters.
    std::string Sn;
};
