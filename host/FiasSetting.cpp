#include "host/FiasSetting.h"

#include <stdexcept>
#include <strings.h>

#include "base/CodePage.h"
#include "base/IniFile.h"
#include "host/SettingsCheck.h"
#include "protocol/FiasKeyRequest.h"

namespace {

constexpr const char* Section = "Fias";

/// A setting that cannot be read: the key and why.
struct TBadValue {
    const char* Key;
    std::string Why;
};

std::string Quoted(const std::string& value)
{
    return "\"" + value + "\"";
}

std::optional<int32_t> Number(const TIniFile& ini, const char* key, int32_t min, int32_t max, const char* what)
{
    const std::optional<std::string> text = ini.Value(Section, key);
    if (!text)
        return std::nullopt;
    const std::optional<int32_t> number = ParseIniInteger(*text);
    if (!number || *number < min || *number > max)
        throw TBadValue{key, Quoted(*text) + " 不是" + what};
    return number;
}

TFiasSetting::TMode ReadMode(const std::string& text)
{
    if (text.empty() || strcasecmp(text.c_str(), "off") == 0)
        return TFiasSetting::TMode::Off;
    if (strcasecmp(text.c_str(), "server") == 0)
        return TFiasSetting::TMode::Server;
    if (strcasecmp(text.c_str(), "client") == 0)
        return TFiasSetting::TMode::Client;
    throw TBadValue{"Mode", Quoted(text) + " 不是 off、server 或 client"};
}

// STX, ETX and '|' must stay single bytes, or no record could be cut from the stream.
bool FramesRecords(const std::string& codePage)
{
    return CodePage::Known(codePage) && CodePage::FromUtf8("\x02|\x03", codePage) == "\x02|\x03";
}

void ReadInto(const TIniFile& ini, TFiasSetting& setting)
{
    setting.Mode = ReadMode(ini.ReadString(Section, "Mode", ""));
    if (const std::optional<int32_t> port = Number(ini, "Port", 1, 65535, " 1 到 65535 之间的端口号"))
        setting.Port = static_cast<uint16_t>(*port);
    setting.Host = ini.ReadString(Section, "Host", "");
    const std::string codePage = ini.ReadString(Section, "CodePage", "");
    if (!codePage.empty()) {
        if (!FramesRecords(codePage))
            throw TBadValue{"CodePage", Quoted(codePage) + " 不是可用的字符集"};
        setting.CodePage = codePage;
    }
    const std::string checkOut = ini.ReadString(Section, "CheckOutTime", "");
    if (!checkOut.empty()) {
        const std::optional<TDateTime> time = ParseFiasTime(checkOut);
        if (!time)
            throw TBadValue{"CheckOutTime", Quoted(checkOut) + " 不是 hh:mm 形式的时间"};
        setting.CheckOutTime = *time;
    }
    if (const std::optional<int32_t> retry = Number(ini, "RetrySeconds", 1, 86400, " 1 到 86400 之间的秒数"))
        setting.RetrySeconds = *retry;
    const std::string keyCoder = ini.ReadString(Section, "KeyCoder", "");
    if (!keyCoder.empty())
        setting.KeyCoder = keyCoder;
    try {
        setting.Desks = TFiasDesks::ParseList(ini.ReadString(Section, "Desks", ""));
    } catch (const std::invalid_argument& e) {
        throw TBadValue{"Desks", e.what()};
    }
    for (const TFiasDesk& desk : setting.Desks)
        if (desk.KeyCoder == setting.KeyCoder)
            throw TBadValue{"Desks", "列出了本机的编码器号 " + desk.KeyCoder};

    if (setting.Mode == TFiasSetting::TMode::Off)
        return;
    if (setting.Port == 0)
        throw TBadValue{"Port", "没有设置端口号"};
    if (setting.Mode == TFiasSetting::TMode::Client && setting.Host.empty())
        throw TBadValue{"Host", "没有设置 PMS 的地址"};
}

} // namespace

TFiasSetting TFiasSetting::Read(const std::string& optionFile)
{
    const TIniFile ini(optionFile);
    TFiasSetting setting;
    try {
        ReadInto(ini, setting);
    } catch (const TBadValue& bad) {
        // Half a link is worse than none: nothing of the section counts.
        setting = TFiasSetting{};
        setting.Error = BadSetting(optionFile, Section, bad.Key, bad.Why);
    }
    return setting;
}

TFiasDesks TFiasSetting::Routing() const
{
    return TFiasDesks(KeyCoder, Desks);
}
