#include "settings/FiasSetting.h"

#include <stdexcept>

#include "base/AsciiCase.h"
#include "base/CodePage.h"
#include "base/DateTime.h"
#include "base/IniFile.h"
#include "settings/SettingsCheck.h"

namespace {

constexpr const char* Section = "Fias";

std::optional<int32_t> Number(const TIniFile& ini, const char* key, int32_t min, int32_t max, const char* what)
{
    return ReadNumber(ini, Section, key, min, max, what);
}

TFiasSetting::TMode ReadMode(const std::string& text)
{
    if (text.empty() || EqualsIgnoringCase(text, "off"))
        return TFiasSetting::TMode::Off;
    if (EqualsIgnoringCase(text, "server"))
        return TFiasSetting::TMode::Server;
    if (EqualsIgnoringCase(text, "client"))
        return TFiasSetting::TMode::Client;
    throw TBadSetting{"Mode", Quoted(text) + " 不是 off、server 或 client"};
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
            throw TBadSetting{"CodePage", Quoted(codePage) + " 不是可用的字符集"};
        setting.CodePage = codePage;
    }
    const std::string checkOut = ini.ReadString(Section, "CheckOutTime", "");
    if (!checkOut.empty()) {
        const std::optional<TDateTime> time = ParseTimeOfDay(checkOut);
        if (!time)
            throw TBadSetting{"CheckOutTime", Quoted(checkOut) + " 不是 hh:mm 形式的时间"};
        setting.CheckOutTime = *time;
    }
    if (const std::optional<int32_t> retry = Number(ini, "RetrySeconds", 1, 86400, " 1 到 86400 之间的秒数"))
        setting.RetrySeconds = *retry;
    const std::string keyCoder = ini.ReadString(Section, "KeyCoder", "");
    if (!keyCoder.empty())
        setting.KeyCoder = keyCoder;
    try {
        setting.Desks = ParseDeskList(ini.ReadString(Section, "Desks", ""));
    } catch (const std::invalid_argument& e) {
        throw TBadSetting{"Desks", e.what()};
    }
    for (const TDesk& desk : setting.Desks)
        if (desk.Id == setting.KeyCoder)
            throw TBadSetting{"Desks", "列出了本机的编码器号 " + desk.Id};

    if (setting.Mode == TFiasSetting::TMode::Off)
        return;
    if (setting.Port == 0)
        throw TBadSetting{"Port", "没有设置端口号"};
    if (setting.Mode == TFiasSetting::TMode::Client && setting.Host.empty())
        throw TBadSetting{"Host", "没有设置 PMS 的地址"};
}

} // namespace

TFiasSetting TFiasSetting::Read(const std::string& optionFile)
{
    return ReadSection<TFiasSetting>(optionFile, Section, ReadInto);
}
