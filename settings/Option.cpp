#include "settings/Option.h"

#include "base/IniFile.h"

namespace {
constexpr const char* Section = "DoorlockOption";
} // namespace

TOption::TOption(std::string fileName) : FileName(std::move(fileName)) {}

void TOption::Load()
{
    const TIniFile ini(FileName);
    ConfigFilePath = ini.ReadString(Section, "ConfigFilePath", "");
    Sn = ini.ReadString(Section, "Sn", "");
}

void TOption::Save() const
{
    TIniFile ini(FileName);
    ini.WriteString(Section, "ConfigFilePath", ConfigFilePath);
    ini.WriteString(Section, "Sn", Sn);
    ini.UpdateFile();
}
