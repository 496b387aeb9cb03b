#include "settings/SettingsCheck.h"

#include <fstream>

#include "base/IniFile.h"
#include "base/Utf8Path.h"
#include "net/IpAddress.h"
#include "settings/FiasSetting.h"
#include "settings/OperatorSettings.h"
#include "settings/RoomKeysSetting.h"
#include "settings/WebSetting.h"

namespace {

constexpr const char* NothingListens = "。改正之前不监听任何端口。";

std::string UnreadableFile(const TIniFile& ini)
{
    return "无法读取设置文件 " + ini.FileName() + "：" + ini.Trouble() + NothingListens;
}

} // namespace

std::string BadSetting(const std::string& file, std::string_view section, std::string_view key,
                       const std::string& why)
{
    return "设置错误：" + file + " 中的 [" + std::string(section) + "] " + std::string(key) + "：" + why
           + NothingListens;
}

std::string Quoted(const std::string& value)
{
    return "\"" + value + "\"";
}

std::optional<int32_t> ReadNumber(const TIniFile& ini, const char* section, const char* key, int32_t min,
                                  int32_t max, const char* what)
{
    const std::string text = ini.ReadString(section, key, "");
    if (text.empty())
        return std::nullopt;
    const std::optional<int32_t> number = ParseIniInteger(text);
    if (!number || *number < min || *number > max)
        throw TBadSetting{key, Quoted(text) + " 不是" + what};
    return number;
}

std::string ReadFileName(const TIniFile& ini, const char* section, const char* key, const std::string& optionFile)
{
    const std::string name = ini.ReadString(section, key, "");
    if (name.empty())
        return "";
    const std::string path = FileBeside(optionFile, name);
    if (!std::ifstream(Utf8Path(path), std::ios::binary))
        throw TBadSetting{key, Quoted(name) + " 无法读取"};
    return path;
}

bool IsLoopback(const std::string& address)
{
    // 127.0.0.0/8 as IPv4-mapped addresses: 96 bits of prefix, then 8.
    const std::optional<TIpAddress> parsed = TIpAddress::Parse(address);
    return parsed && (*parsed == *TIpAddress::Parse("::1") || parsed->Masked(104) == *TIpAddress::Parse("127.0.0.0"));
}

std::string SettingsProblem(const std::string& optionFile, const std::string& setupFile, const TServedKind& kind)
{
    const TIniFile options(optionFile);
    if (!options.Trouble().empty())
        return UnreadableFile(options);
    const TIniFile setup(setupFile);
    if (!setup.Trouble().empty())
        return UnreadableFile(setup);
    // Its password comes first: one that cannot be read must not let an older one back in.
    if (const std::string operatorFile = OperatorFileOf(options); !operatorFile.empty()) {
        const TIniFile own(operatorFile);
        if (!own.Trouble().empty())
            return UnreadableFile(own);
    }
    // The FIAS link drives the encoder.
    if (kind.Encoder) {
        const std::string fias = TFiasSetting::Read(optionFile).Error;
        if (!fias.empty())
            return fias;
    }
    const std::string web = TWebSetting::Read(optionFile).Error;
    if (!web.empty())
        return web;
    if (kind.Encoder) {
        const std::string roomKeys = TRoomKeysSetting::Read(optionFile).Error;
        if (!roomKeys.empty())
            return roomKeys;
    }
    // Absent keeps the default; anything present must be a port, never a silent default or 0 (a
    // port picked by the system that no PMS is told).
    const std::string_view portKey = kind.PortKey;
    const std::optional<std::string> port = options.Value("SysOption", portKey);
    if (!port)
        return "";
    const std::optional<int32_t> number = ParseIniInteger(*port);
    if (!number || *number < 1 || *number > 65535)
        return BadSetting(optionFile, "SysOption", portKey, "\"" + *port + "\" 不是 1 到 65535 之间的端口号");
    return "";
}
