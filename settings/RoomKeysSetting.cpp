#include "settings/RoomKeysSetting.h"

#include <stdexcept>

#include "base/IniFile.h"
#include "settings/SettingsCheck.h"

namespace {

constexpr const char* Section = "RoomKeys";

/// What libsodium's crypto_pwhash_str makes: never a secret in the clear, which anyone reading
/// Option.ini could use.
bool ArgonHash(const std::string& value)
{
    return value.starts_with("$argon2id$v=19$m=") && value.size() < 128
           && value.find_first_of(" \t") == std::string::npos;
}

std::optional<std::string> Optional(const TIniFile& ini, const char* key)
{
    std::string value = ini.ReadString(Section, key, "");
    return value.empty() ? std::nullopt : std::optional<std::string>(std::move(value));
}

void ReadInto(const TIniFile& ini, const std::string& optionFile, TRoomKeysSetting& setting)
{
    setting.ReadFrom(ini, Section, optionFile);
    setting.HotelId = Optional(ini, "HotelId");
    setting.User = ini.ReadString(Section, "User", "");
    setting.SecretHash = ini.ReadString(Section, "Secret", "");
    if (!setting.SecretHash.empty() && !ArgonHash(setting.SecretHash))
        throw TBadSetting{"Secret", "不是 lockgate --hash-secret 给出的散列值"};
    setting.EncoderId = Optional(ini, "EncoderId");
    try {
        setting.Desks = ParseDeskList(ini.ReadString(Section, "Desks", ""));
    } catch (const std::invalid_argument& e) {
        throw TBadSetting{"Desks", e.what()};
    }
    for (const TDesk& desk : setting.Desks)
        if (desk.Id == setting.EncoderId)
            throw TBadSetting{"Desks", "列出了本机的编码器号 " + desk.Id};
    if (const std::optional<int32_t> busy = ReadNumber(ini, Section, "BusySeconds", 1, 20, " 1 到 20 之间的秒数"))
        setting.BusySeconds = *busy;

    if (!setting.On())
        return;
    if (setting.User.empty() || setting.SecretHash.empty())
        throw TBadSetting{setting.User.empty() ? "User" : "Secret", "没有设置 PMS 的用户和密钥"};
    // The secret and the cards' numbers must not cross a network in the clear.
    if (!setting.Https() && !IsLoopback(setting.ListenAddress))
        throw TBadSetting{"ListenAddress", Quoted(setting.ListenAddress) + " 不是本机地址，需要 CertFile 和 KeyFile"};
}

} // namespace

TRoomKeysSetting TRoomKeysSetting::Read(const std::string& optionFile)
{
    return ReadSection<TRoomKeysSetting>(optionFile, Section,
                                         [&optionFile](const TIniFile& ini, TRoomKeysSetting& setting) {
                                             ReadInto(ini, optionFile, setting);
                                         });
}
