#include "settings/WebSetting.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "base/IniFile.h"
#include "net/IpAddress.h"
#include "settings/SettingsCheck.h"

namespace {

constexpr const char* Section = "Web";

/// A DNS name (letters, digits, hyphens, dots between labels) or an IP address.
bool HostName(const std::string& name)
{
    if (TIpAddress::Parse(name))
        return true;
    const bool characters =
        std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '.'; });
    return characters && !name.empty() && name.size() <= 253 && name.front() != '.'
           && name.find("..") == std::string::npos && name.front() != '-';
}

std::vector<std::string> ReadNames(const TIniFile& ini)
{
    std::vector<std::string> names;
    const std::string list = ini.ReadString(Section, "Names", "");
    if (list.find_first_not_of(" \t") == std::string::npos)
        return names;
    if (list.ends_with(','))
        throw TBadSetting{"Names", Quoted(list) + " 以逗号结尾"};
    std::istringstream entries(list);
    for (std::string entry; std::getline(entries, entry, ',');) {
        const size_t start = entry.find_first_not_of(" \t");
        const std::string given =
            start == std::string::npos ? "" : entry.substr(start, entry.find_last_not_of(" \t") + 1 - start);
        std::string name = given;
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        if (name.ends_with('.')) // the root's dot, as a browser may send it
            name.pop_back();
        if (!HostName(name))
            throw TBadSetting{"Names", Quoted(given) + " 不是主机名"};
        names.push_back(name);
    }
    return names;
}

void ReadInto(const TIniFile& ini, const std::string& optionFile, TWebSetting& setting)
{
    setting.ReadFrom(ini, Section, optionFile);
    setting.Names = ReadNames(ini);
}

} // namespace

TWebSetting TWebSetting::Read(const std::string& optionFile)
{
    return ReadSection<TWebSetting>(optionFile, Section, [&optionFile](const TIniFile& ini, TWebSetting& setting) {
        ReadInto(ini, optionFile, setting);
    });
}

bool TWebSetting::PasswordsInClear() const
{
    return !Https() && !IsLoopback(ListenAddress);
}
