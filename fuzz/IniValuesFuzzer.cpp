// INI values as the server reads them: integer settings, and a damaged or hand-edited Option.ini
// read and written back by the system and hotel-code options, in a UTF-8 and in a GBK code page.
//
// Input: the whole Option.ini; also taken as one integer setting's text.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <cstring>
#include <optional>
#include <strings.h>

#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include "FuzzSupport.h"
#include "base/CodePage.h"
#include "base/IniFile.h"
#include "device/Option.h"
#include "store/SysOption.h"
#include "support/TempDir.h"

namespace {

// Removed with its files when the run ends.
std::unique_ptr<TempDir> Dir;

bool AllOf(std::string_view text, int (*is)(int))
{
    for (const char c : text)
        if (!is(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// The integer rules worked out with the C library: 1-8 hex digits after "0x", "0X" or "$" as the
// value's 32 bits, or a signed decimal in range.
std::optional<int32_t> ReferenceInteger(std::string_view text)
{
    std::optional<std::string_view> hex;
    if (text.starts_with('$'))
        hex = text.substr(1);
    else if (text.starts_with("0x") || text.starts_with("0X"))
        hex = text.substr(2);
    if (hex) {
        if (hex->empty() || hex->size() > 8 || !AllOf(*hex, isxdigit))
            return std::nullopt;
        return static_cast<int32_t>(static_cast<uint32_t>(std::strtoul(std::string(*hex).c_str(), nullptr, 16)));
    }
    const std::string_view digits = text.starts_with('-') || text.starts_with('+') ? text.substr(1) : text;
    if (digits.empty() || !AllOf(digits, isdigit))
        return std::nullopt;
    errno = 0;
    const long long value = std::strtoll(std::string(text).c_str(), nullptr, 10);
    if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<int32_t>(value);
}

void CheckInteger(std::string_view text)
{
    Require(ParseIniInteger(text) == ReferenceInteger(text), "ParseIniInteger disagrees", Printable(text));
}

// Every 32-bit value survives being written in decimal and in both hex forms.
void CheckIntegerForms(int32_t value)
{
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", static_cast<uint32_t>(value));
    char dollar[16];
    std::snprintf(dollar, sizeof dollar, "$%08x", static_cast<uint32_t>(value));
    for (const std::string& text : {std::to_string(value), std::string(hex), std::string(dollar)})
        Require(ParseIniInteger(text) == value, "an integer does not read back", text);
}

struct TKey {
    const char* Section;
    const char* Name;
};

// What TSysOption and TOption read.
constexpr TKey OptionKeys[] = {
    {"SysOption", "Password"},
    {"SysOption", "DoorlockPortNo"},
    {"SysOption", "PolicePortNo"},
    {"SysOption", "MemberPortNo"},
    {"SysOption", "ScanPortNo"},
    {"DoorlockOption", "DelayMinutes"},
    {"DoorlockOption", "DelayMinutes2"},
    {"DoorlockOption", "UseNativeDoorlockDb"},
    {"DoorlockOption", "SaveDoorlockRecord"},
    {"DoorlockOption", "ConfigFilePath"},
    {"DoorlockOption", "Sn"},
};

bool IsOptionKey(const char* section, const char* name)
{
    for (const TKey& key : OptionKeys)
        if (strcasecmp(key.Section, section) == 0 && strcasecmp(key.Name, name) == 0)
            return true;
    return false;
}

// The reading functions agree with the value's text, and text comes out as UTF-8.
void CheckReads(const TIniFile& ini)
{
    for (const TKey& key : OptionKeys) {
        const std::optional<std::string> value = ini.Value(key.Section, key.Name);
        const std::string where = std::string(key.Section) + "/" + key.Name + " = "
                                  + Printable(value.value_or("(absent)"));
        Require(!value || IsWellFormedUtf8(*value), "a value read is not UTF-8", where);
        Require(ini.ReadString(key.Section, key.Name, "\x01") == value.value_or("\x01"), "ReadString", where);
        const std::optional<int32_t> number = value ? ReferenceInteger(*value) : std::nullopt;
        Require(ini.ReadInteger(key.Section, key.Name, 7) == number.value_or(7), "ReadInteger", where);
        Require(ini.ReadBool(key.Section, key.Name, true) == (number ? *number != 0 : true), "ReadBool", where);
    }
}

bool SameNumbers(const TSysOption& a, const TSysOption& b)
{
    return a.DoorlockPortNo == b.DoorlockPortNo && a.UseNativeDoorlockDb == b.UseNativeDoorlockDb
           && a.SaveDoorlockRecord == b.SaveDoorlockRecord && a.PolicePortNo == b.PolicePortNo
           && a.MemberPortNo == b.MemberPortNo && a.ScanPortNo == b.ScanPortNo
           && a.DelayMinutes == b.DelayMinutes && a.DelayMinutes2 == b.DelayMinutes2;
}

// A text with no replacement character comes back from the code page as it went in.
bool Representable(const std::string& text)
{
    return text.find("\xEF\xBF\xBD") == std::string::npos;
}

bool SpansLines(std::string_view name)
{
    return name.find_first_of("\r\n") != std::string_view::npos;
}

// A key named from a byte-order mark loses it when the write puts the key first in the file, and
// what the rest of its name then reads as ('[', ';') can take the following keys along.
bool HasMarkedKey(const CSimpleIniA& ini, const CSimpleIniA::TNamesDepend& sections)
{
    for (const auto& section : sections) {
        CSimpleIniA::TNamesDepend keys;
        ini.GetAllKeys(section.pItem, keys);
        for (const auto& key : keys)
            if (std::string_view(key.pItem).starts_with("\xEF\xBB\xBF"))
                return true;
    }
    return false;
}

// Both options written back read as they were, and every other key of the file keeps its value.
void CheckWriteBack(const std::string& path, const std::string& content)
{
    const TIniFile before(path);
    TSysOption system(path, "install");
    system.Load();
    TOption hotel(path);
    hotel.Load();
    system.Save();
    hotel.Save();

    TSysOption systemAgain(path, "install");
    systemAgain.Load();
    TOption hotelAgain(path);
    hotelAgain.Load();
    Require(SameNumbers(system, systemAgain), "a system option changed on a write", Printable(content));
    if (Representable(system.Password))
        Require(system.Password == systemAgain.Password, "the password changed on a write", Printable(content));
    if (Representable(hotel.Sn) && Representable(hotel.ConfigFilePath))
        Require(hotel.Sn == hotelAgain.Sn && hotel.ConfigFilePath == hotelAgain.ConfigFilePath,
                "the hotel code changed on a write", Printable(content));

    const TIniFile after(path);
    CSimpleIniA listing(false, false, false);
    listing.LoadData(content.data(), content.size());
    CSimpleIniA::TNamesDepend sections;
    listing.GetAllSections(sections);
    // Files the INI library cannot write back as it read them (known limitations, not the
    // options' doing): a key named from a byte-order mark, a '[' left open, read as a section
    // name running over the next lines.
    if (HasMarkedKey(listing, sections))
        return;
    for (const auto& section : sections) {
        if (SpansLines(section.pItem))
            continue;
        CSimpleIniA::TNamesDepend keys;
        listing.GetAllKeys(section.pItem, keys);
        for (const auto& key : keys) {
            if (IsOptionKey(section.pItem, key.pItem))
                continue;
            Require(after.Value(section.pItem, key.pItem) == before.Value(section.pItem, key.pItem),
                    "another key changed on a write",
                    Printable(section.pItem) + "/" + Printable(key.pItem) + " in " + Printable(content));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Dir = std::make_unique<TempDir>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string content(reinterpret_cast<const char*>(data), size);
    CheckInteger(content);
    if (size >= sizeof(int32_t)) {
        int32_t value;
        std::memcpy(&value, data, sizeof value);
        CheckIntegerForms(value);
    }

    const std::string path = Dir->File("Option.ini");
    for (const char* codePage : {"UTF-8", "GBK"}) {
        CodePage::Set(codePage);
        Dir->Write("Option.ini", content);
        CheckReads(TIniFile(path));
        CheckWriteBack(path, content);
    }
    return 0;
}
