#include "settings/AccessSetting.h"

#include <stdexcept>

#include "base/IniFile.h"
#include "settings/SettingsCheck.h"

namespace {

constexpr const char* Section = "Access";

std::string Problem(const std::string& optionFile, const char* key, const std::string& what)
{
    return BadSetting(optionFile, Section, key, what);
}

} // namespace

TAccessSetting TAccessSetting::Read(const std::string& optionFile)
{
    const TIniFile ini(optionFile);
    TAccessSetting setting;
    try {
        setting.AllowedPeers = TPeerList::Parse(ini.ReadString(Section, "AllowedPeers", ""));
    } catch (const std::invalid_argument& e) {
        setting.Error = Problem(optionFile, "AllowedPeers", e.what());
        return setting;
    }
    const std::string address = ini.ReadString(Section, "ListenAddress", "");
    if (address.empty())
        return setting;
    if (const std::optional<TIpAddress> parsed = TIpAddress::Parse(address))
        setting.ListenAddress = parsed->ToString();
    else
        setting.Error = Problem(optionFile, "ListenAddress", "\"" + address + "\"不是 IPv4 或 IPv6 地址");
    return setting;
}

std::vector<std::string> TAccessSetting::Lines() const
{
    std::vector<std::string> lines;
    if (!ListenAddress.empty())
        lines.push_back("监听地址: " + ListenAddress);
    if (!AllowedPeers.Empty())
        lines.push_back("只接受以下地址的连接: " + AllowedPeers.ToString());
    return lines;
}
