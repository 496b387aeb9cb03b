// INI values as the server reads them: integer settings, and a damaged or hand-edited Option.ini
// read by the system options and the operator's settings, whose password and hotel code are written
// back, in a UTF-8 and in a GBK code page.
//
// Input: the whole Option.ini; also taken as one integer setting's text.
#include <stdexcept>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <strings.h>
#include <vector>

#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include "base/CodePage.h"
#include "base/IniFile.h"
#include "FuzzSupport.h"
#include "base/Log.h"
#include "settings/OperatorSettings.h"
#include "settings/SysOption.h"
#include "support/TempDir.h"

namespace {

// Removed with its files when the run ends.
std::unique_ptr<TempDir> Dir;

class TNoLog : public TLog {
public:
    void WriteLine(std::string_view) override {}
};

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

// What TSysOption and TOperatorSettings read.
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
    {"DoorlockOption", "Sn"},
    {"SysOption", "OperatorFile"},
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

bool IsOptionSection(std::string_view name)
{
    return name == "SysOption" || name == "DoorlockOption";
}

// A key name the options write: as they spell it, or as the reader matches it.
bool IsOptionName(std::string_view name, bool anyCase = false)
{
    for (const TKey& key : OptionKeys)
        if (anyCase ? name.size() == std::strlen(key.Name) && strncasecmp(name.data(), key.Name, name.size()) == 0
                    : name == key.Name)
            return true;
    return false;
}

bool IsLineBreak(char c)
{
    return c == '\r' || c == '\n';
}

// What the reader takes for spaces around names.
std::string_view Trim(std::string_view text)
{
    const size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos)
        return {};
    return text.substr(begin, text.find_last_not_of(" \t\r\n") + 1 - begin);
}

// `text` cut into lines where the reader cuts it (CR LF, LF or a lone CR), each with its ending.
std::vector<std::string_view> Lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!IsLineBreak(text[i]))
            continue;
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        lines.push_back(text.substr(start, i + 1 - start));
        start = i + 1;
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

// `now` is `old`, a line of one of the options' keys, with another value: the same name, spaces
// and '=' before it, the same spaces and ending after it (plus `ending` when `old` had none).
bool IsValueChange(std::string_view old, std::string_view now, std::string_view ending)
{
    const size_t equals = old.find('=');
    if (equals == std::string_view::npos || !IsOptionName(Trim(old.substr(0, equals)), true))
        return false;
    const size_t valueBegin = std::min(old.find_first_not_of(" \t", equals + 1), old.size());
    const size_t valueEnd = std::max(old.find_last_not_of(" \t\r\n") + 1, valueBegin);
    const std::string_view before = old.substr(0, valueBegin);
    const std::string after = std::string(old.substr(valueEnd)) + std::string(ending);
    return now.size() >= before.size() + after.size() && now.starts_with(before) && now.ends_with(after);
}

// A line the options add: one of their keys or section headers, ending as the file's lines do.
bool IsAddedLine(std::string_view line, std::string_view ending)
{
    if (!line.ends_with(ending) || (line.size() > ending.size() && IsLineBreak(line[line.size() - ending.size() - 1])))
        return false;
    line.remove_suffix(ending.size());
    if (line.starts_with('[') && line.ends_with(']'))
        return IsOptionSection(line.substr(1, line.size() - 2));
    const size_t equals = line.find('=');
    return equals != std::string_view::npos && IsOptionName(line.substr(0, equals));
}

// The write changed nothing but the options' values and added nothing but their lines: every
// other line is there byte for byte and in order, the byte-order mark too, and whatever follows
// a NUL byte (where the reader stops) is left as it was, at the end.
void CheckLinesKept(std::string_view before, std::string_view after)
{
    const std::string where = Printable(before) + " became " + Printable(after);
    const size_t firstBreak = before.find_first_of("\r\n");
    const std::string_view ending = firstBreak != std::string_view::npos && before[firstBreak] == '\n' ? "\n" : "\r\n";
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    if (before.starts_with(bom)) {
        Require(after.starts_with(bom), "the byte-order mark was lost", where);
        before.remove_prefix(bom.size());
        after.remove_prefix(bom.size());
    }
    const size_t nul = before.find('\0');
    if (nul != std::string_view::npos) {
        const std::string_view unread = before.substr(nul);
        Require(after.ends_with(unread), "what follows a NUL byte changed", where);
        before.remove_suffix(unread.size());
        after.remove_suffix(unread.size());
    }

    const std::vector<std::string_view> old = Lines(before);
    const std::vector<std::string_view> now = Lines(after);
    size_t next = 0;
    for (size_t i = 0; i < old.size(); ++i) {
        // Only the last line can lack an ending, and it gets one when lines follow it.
        const std::string_view added = IsLineBreak(old[i].back()) ? "" : ending;
        const auto kept = [&](std::string_view line) {
            return line == old[i] || line == std::string(old[i]) + std::string(added)
                   || IsValueChange(old[i], line, "") || IsValueChange(old[i], line, added);
        };
        for (; next < now.size() && !kept(now[next]); ++next)
            Require(IsAddedLine(now[next], ending), "a line was changed or added", Printable(now[next]) + " in " + where);
        Require(next < now.size(), "a line was lost", Printable(old[i]) + " in " + where);
        ++next;
    }
    for (; next < now.size(); ++next)
        Require(IsAddedLine(now[next], ending), "a line was added", Printable(now[next]) + " in " + where);
}

// The password and the hotel code written back read as they were, the system options too, every
// other key of the file keeps its value and every other line its bytes.
void CheckWriteBack(const std::string& path, const std::string& content)
{
    const TIniFile before(path);
    TSysOption system(path);
    system.Load();
    TOperatorSettings operatorSettings(path, "install");
    operatorSettings.Load();
    // An OperatorFile would take the writes elsewhere: only Option.ini is looked at here.
    if (operatorSettings.SaveFileName() != path)
        return;
    TNoLog log;
    operatorSettings.ChangePassword(operatorSettings.Password().value_or(""), "fuzz", log);
    operatorSettings.ChangeSn(operatorSettings.Sn(), "fuzz", log);

    TSysOption systemAgain(path);
    systemAgain.Load();
    TOperatorSettings again(path, "install");
    again.Load();
    Require(SameNumbers(system, systemAgain), "a system option changed on a write", Printable(content));
    if (Representable(operatorSettings.Password().value_or("")))
        Require(operatorSettings.Password() == again.Password(), "the password changed on a write",
                Printable(content));
    if (Representable(operatorSettings.Sn()))
        Require(operatorSettings.Sn() == again.Sn(), "the hotel code changed on a write", Printable(content));

    CheckLinesKept(content, Dir->Read("Option.ini"));

    const TIniFile after(path);
    CSimpleIniA listing(false, false, false);
    listing.LoadData(content.data(), content.size());
    CSimpleIniA::TNamesDepend sections;
    listing.GetAllSections(sections);
    for (const auto& section : sections) {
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
        // The reader would stop at a NUL and drop every key after it: such a file is not read as
        // settings, and nothing is saved over it.
        if (content.find('\0') != std::string::npos) {
            TOperatorSettings operatorSettings(path, "install");
            TNoLog log;
            bool refused = false;
            try {
                operatorSettings.ChangePassword("install", "fuzz", log);
            } catch (const std::runtime_error&) {
                refused = true;
            }
            Require(!TIniFile(path).Trouble().empty() && refused && Dir->Read("Option.ini") == content,
                    "a file with a NUL byte was read or saved over", Printable(content));
            continue;
        }
        CheckReads(TIniFile(path));
        CheckWriteBack(path, content);
    }
    return 0;
}
