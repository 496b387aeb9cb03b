#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

/// Reads an integer setting: decimal with an optional sign, or up to eight hexadecimal digits
/// after "0x", "0X" or "$" taken as the 32 bits of the value. Anything else gives nullopt.
std::optional<int32_t> ParseIniInteger(std::string_view text);

/// How an INI file stores its values: in the 8-bit code page of files, or as UTF-8 (the files of the
/// simulated devices, whatever the machine's code page).
enum class TIniValues { CodePage, Utf8 };

/// Whether `value` can stand on a key's line: a line break (or a NUL, which ends the text for the
/// reader) would end the value and start lines of its own.
bool FitsIniLine(std::string_view value);

/// An INI file held in memory: section and key names are case-insensitive, values are text in the
/// file's encoding and UTF-8 here. A save changes the keys written and no other byte.
class TIniFile {
public:
    /// Loads the file; a missing or unreadable file reads as empty (but an unreadable one is never
    /// saved). Only a regular file of at most 16 MiB without NUL bytes is read, without blocking.
    explicit TIniFile(std::string fileName, TIniValues values = TIniValues::CodePage);
    ~TIniFile();
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    /// The value, or nullopt when the key is absent. A key present with no value gives "".
    std::optional<std::string> Value(std::string_view section, std::string_view key) const;

    std::string ReadString(std::string_view section, std::string_view key, const std::string& def) const;
    int32_t ReadInteger(std::string_view section, std::string_view key, int32_t def) const;
    /// An integer by the same rules; any value other than 0 is true.
    bool ReadBool(std::string_view section, std::string_view key, bool def) const;

    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, int32_t value);
    void WriteBool(std::string_view section, std::string_view key, bool value);

    /// Saves the keys written since load into the file as it is now (see ApplyIniChanges), through
    /// a temporary file beside it (beside a link's target), so a failed write leaves the old file
    /// whole. Throws std::runtime_error "Unable to write to <path>" on failure, and for a file
    /// that is there but could not be read.
    void UpdateFile() const;

    const std::string& FileName() const { return FileName_; }
    /// Why the file is there but could not be read (no permission, not a regular file, too large,
    /// a NUL byte); "" when it was read or is missing.
    const std::string& Trouble() const;

private:
    struct Data;
    std::string FileName_;
    TIniValues Values_;
    std::unique_ptr<Data> Data_;
};
