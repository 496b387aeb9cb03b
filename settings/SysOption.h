#pragma once

#include <cstdint>
#include <string>

/// The settings that the whole server shares, kept in sections "SysOption" and "DoorlockOption"
/// of Option.ini, read at start-up and in force from then on. The administrator password of the
/// same section has its own owner (TOperatorSettings), as the window and the console change it.
class TSysOption {
public:
    explicit TSysOption(std::string fileName);

    /// Reads the eight keys; a missing file, key or unreadable value gives the key's default.
    void Load();

    int32_t DoorlockPortNo = 0;
    bool UseNativeDoorlockDb = false;
    bool SaveDoorlockRecord = false;
    int32_t PolicePortNo = 0;
    int32_t MemberPortNo = 0;
    int32_t ScanPortNo = 0;
    const std::string FileName;
    int32_t DelayMinutes = 0;
    int32_t DelayMinutes2 = 0;
};
