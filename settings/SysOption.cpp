#include "settings/SysOption.h"

#include "base/IniFile.h"

namespace {
constexpr const char* Sys = "SysOption";
constexpr const char* Doorlock = "DoorlockOption";
} // namespace

TSysOption::TSysOption(std::string fileName) : FileName(std::move(fileName)) {}

void TSysOption::Load()
{
    const TIniFile ini(FileName);
    DoorlockPortNo = ini.ReadInteger(Sys, "DoorlockPortNo", 8886);
    PolicePortNo = ini.ReadInteger(Sys, "PolicePortNo", 8885);
    MemberPortNo = ini.ReadInteger(Sys, "MemberPortNo", 8883);
    ScanPortNo = ini.ReadInteger(Sys, "ScanPortNo", 8881);
    DelayMinutes = ini.ReadInteger(Doorlock, "DelayMinutes", 0);
    DelayMinutes2 = ini.ReadInteger(Doorlock, "DelayMinutes2", 0);
    UseNativeDoorlockDb = ini.ReadBool(Doorlock, "UseNativeDoorlockDb", false);
    SaveDoorlockRecord = ini.ReadBool(Doorlock, "SaveDoorlockRecord", false);
}
