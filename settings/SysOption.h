#pragma once

#include <cstdint>
#include <optional>
#include <string>

/// The settings that the whole server shares, kept in sections "SysOption" and "DoorlockOption"
/// of Option.ini. Only its nine keys are read and written; the rest of the file is left alone.
class TSysOption {
public:
    /// `defaultPassword` is the installation's administrator password, used while the file has none;
    /// without either there is no password at all.
    TSysOption(std::string fileName, std::optional<std::string> defaultPassword);

    /// Reads the nine keys; a missing file, key or unreadable value gives the key's default.
    void Load();
    /// Writes the nine keys (Password only when there is one). Throws std::runtime_error
    /// "Unable to write to <path>" on failure.
    void Save() const;

    int32_t DoorlockPortNo = 0;
    bool UseNativeDoorlockDb = false;
    bool SaveDoorlockRecord = false;
    int32_t PolicePortNo = 0;
    int32_t MemberPortNo = 0;
    int32_t ScanPortNo = 0;
    const std::string FileName;
    /// The stored form (see AdminPassword); none when neither file gives one, and then no entry matches.
    std::optional<std::string> Password;
    int32_t DelayMinutes = 0;
    int32_t DelayMinutes2 = 0;

private:
    const std::optional<std::string> DefaultPassword_;
};

/// The installation's default administrator password: key DefaultPassword of section Install in
/// Setup.ini in `programDir`; none when the file or key is missing.
std::optional<std::string> ReadInstallDefaultPassword(const std::string& programDir);
