#include "settings/SysOption.h"

#include "base/IniFile.h"

namespace {
constexpr const char* Sys = "SysOption";
constexpr const char* Doorlock = "DoorlockOption";
} // namespace

TSysOption::TSysOption(std::string fileName, std::optional<std::string> defaultPassword)
    : FileName(std::move(fileName)), DefaultPassword_(std::move(defaultPassword))
{
}

void TSysOption::Load()
{
    const TIniFile ini(FileName);
    Password = ini.Value(Sys, "Password");
    if (!Password)
        Password = DefaultPassword_;
    DoorlockPortNo = ini.ReadInteger(Sys, "DoorlockPortNo", 8886);
    PolicePortNo = ini.ReadInteger(Sys, "PolicePortNo", 8885);
    MemberPortNo = ini.ReadInteger(Sys, "MemberPortNo", 8883);
    ScanPortNo = ini.ReadInteger(Sys, "ScanPortNo", 8881);
    DelayMinutes = ini.ReadInteger(Doorlock, "DelayMinutes", 0);
    DelayMinutes2 = ini.ReadInteger(Doorlock, "DelayMinutes2", 0);
    UseNativeDoorlockDb = ini.ReadBool(Doorlock, "UseNativeDoorlockDb", false);
    SaveDoorlockRecord = ini.ReadBool(Doorlock, "SaveDoorlockRecord", false);
}

void TSysOption::Save() const
{
    TIniFile ini(FileName);
    // Writing "" for no password would make the empty text a password that opens everything.
    if (Password)
        ini.WriteString(Sys, "Password", *Password);
    ini.WriteInteger(Sys, "DoorlockPortNo", DoorlockPortNo);
    ini.WriteInteger(Sys, "PolicePortNo", PolicePortNo);
    ini.WriteInteger(Sys, "MemberPortNo", MemberPortNo);
    ini.WriteInteger(Sys, "ScanPortNo", ScanPortNo);
    ini.WriteInteger(Doorlock, "DelayMinutes", DelayMinutes);
    ini.WriteInteger(Doorlock, "DelayMinutes2", DelayMinutes2);
    ini.WriteBool(Doorlock, "UseNativeDoorlockDb", UseNativeDoorlockDb);
    ini.WriteBool(Doorlock, "SaveDoorlockRecord", SaveDoorlockRecord);
    ini.UpdateFile();
}

std::optional<std::string> ReadInstallDefaultPassword(const std::string& programDir)
{
    return TIniFile(programDir + "Setup.ini").Value("Install", "DefaultPassword");
}
