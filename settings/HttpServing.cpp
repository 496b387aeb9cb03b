#include "settings/HttpServing.h"

#include "base/IniFile.h"
#include "net/IpAddress.h"
#include "settings/SettingsCheck.h"

void THttpServing::ReadFrom(const TIniFile& ini, const char* section, const std::string& optionFile)
{
    if (const std::optional<int32_t> port = ReadNumber(ini, section, "Port", 1, 65535, " 1 到 65535 之间的端口号"))
        Port = static_cast<uint16_t>(*port);
    const std::string address = ini.ReadString(section, "ListenAddress", "");
    if (!address.empty()) {
        if (!TIpAddress::Parse(address))
            throw TBadSetting{"ListenAddress", Quoted(address) + " 不是 IP 地址"};
        ListenAddress = address;
    }
    CertFile = ReadFileName(ini, section, "CertFile", optionFile);
    KeyFile = ReadFileName(ini, section, "KeyFile", optionFile);
    if (CertFile.empty() != KeyFile.empty())
        throw TBadSetting{CertFile.empty() ? "CertFile" : "KeyFile", "HTTPS 需要 CertFile 和 KeyFile 两项"};
}

std::string THttpServing::Address(int port) const
{
    const std::optional<TIpAddress> address = TIpAddress::Parse(ListenAddress);
    const std::string host = address && !address->IsV4() ? "[" + ListenAddress + "]" : ListenAddress;
    return std::string(Https() ? "https://" : "http://") + host + ":" + std::to_string(port);
}
