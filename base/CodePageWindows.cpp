#include "base/CodePage.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include <windows.h>

#include "base/AsciiCase.h"
#include "base/Utf8.h"

namespace {

// The names peers and settings give a code page (iconv's), with Windows' number; the first name
// of a number is the one the system's code page is told by.
constexpr struct {
    const char* Name;
    UINT Number;
} Names[] = {
    {"UTF-8", CP_UTF8}, {"UTF8", CP_UTF8},   {"GBK", 936},
    {"GB2312", 936},    {"GB18030", 54936},  {"BIG5", 950},
    {"BIG-5", 950},     {"SHIFT_JIS", 932},  {"SJIS", 932},
    {"EUC-KR", 949},    {"UHC", 949},        {"EUC-JP", 20932},
    {"KOI8-R", 20866},  {"KOI8-U", 21866},   {"LATIN1", 28591},
    {"ASCII", 20127},   {"US-ASCII", 20127}, {"ANSI_X3.4-1968", 20127},
};

// Numbered names: "CP936", "WINDOWS-1252", "IBM866", "936"; "ISO-8859-5" is Windows' 28595.
constexpr struct {
    std::string_view Prefix;
    UINT Base;
} Numbered[] = {{"CP", 0}, {"WINDOWS-", 0}, {"IBM", 0}, {"ISO-8859-", 28590}, {"ISO8859-", 28590}, {"", 0}};

std::optional<UINT> Number(const std::string& name)
{
    for (const auto& known : Names)
        if (EqualsIgnoringCase(name, known.Name))
            return known.Number;
    for (const auto& [prefix, base] : Numbered) {
        if (name.size() <= prefix.size()
            || !EqualsIgnoringCase(std::string_view(name).substr(0, prefix.size()), prefix))
            continue;
        UINT number = 0;
        const char* end = name.data() + name.size();
        const auto [at, error] = std::from_chars(name.data() + prefix.size(), end, number);
        if (error == std::errc() && at == end)
            return base + number;
    }
    return std::nullopt;
}

std::optional<UINT> UsableNumber(const std::string& name)
{
    const std::optional<UINT> number = Number(name);
    if (!number || !IsValidCodePage(*number))
        return std::nullopt;
    return number;
}

// The code pages that refuse the flags asking for invalid input and lost characters to be told.
bool TellsNothing(UINT codePage)
{
    return (codePage >= 50220 && codePage <= 50229) || (codePage >= 57002 && codePage <= 57011) || codePage == 65000
           || codePage == 42;
}

// `bytes` of code page `from` as UTF-16; none when they are not all characters of it.
std::optional<std::wstring> Decode(std::string_view bytes, UINT from)
{
    const DWORD flags = TellsNothing(from) ? 0 : MB_ERR_INVALID_CHARS;
    const int size = static_cast<int>(bytes.size());
    const int length = MultiByteToWideChar(from, flags, bytes.data(), size, nullptr, 0);
    if (length <= 0)
        return std::nullopt;
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(from, flags, bytes.data(), size, wide.data(), length);
    return wide;
}

// `wide` in code page `to`; none when a character is not in it (no near look-alike stands in).
std::optional<std::string> Encode(std::wstring_view wide, UINT to)
{
    const bool whole = to == CP_UTF8 || to == 54936; // every character, and they take no other flags
    const DWORD flags = TellsNothing(to) ? 0 : whole ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL lost = FALSE;
    BOOL* tellLost = whole || TellsNothing(to) ? nullptr : &lost;
    const int size = static_cast<int>(wide.size());
    const int length = WideCharToMultiByte(to, flags, wide.data(), size, nullptr, 0, nullptr, tellLost);
    if (length <= 0 || lost)
        return std::nullopt;
    std::string bytes(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(to, flags, wide.data(), size, bytes.data(), length, nullptr, nullptr);
    return bytes;
}

std::optional<std::string> Recode(std::string_view bytes, UINT from, UINT to)
{
    const std::optional<std::wstring> wide = Decode(bytes, from);
    return wide ? Encode(*wide, to) : std::nullopt;
}

// Length of the character of code page `from` at the start of `bytes`; 0 when none starts there.
size_t CharacterLength(std::string_view bytes, UINT from)
{
    if (from == CP_UTF8)
        return Utf8CharacterLength(bytes);
    for (size_t length = 1; length <= std::min<size_t>(bytes.size(), 4); ++length)
        if (Decode(bytes.substr(0, length), from))
            return length;
    return 0;
}

} // namespace

std::string CodePage::LocaleName()
{
    const UINT ansi = GetACP();
    for (const auto& known : Names)
        if (known.Number == ansi)
            return known.Name;
    return "CP" + std::to_string(ansi);
}

// A character that cannot be converted is replaced and skipped: as many bytes as iconv skips.
std::optional<std::string> CodePage::Convert(std::string_view input, const std::string& from, const std::string& to,
                                             std::string_view replacement)
{
    const std::optional<UINT> source = UsableNumber(from);
    const std::optional<UINT> target = UsableNumber(to);
    if (!source || !target)
        return std::nullopt;
    if (input.empty())
        return std::string();
    if (std::optional<std::string> whole = Recode(input, *source, *target))
        return whole;
    std::string out;
    out.reserve(input.size() * 2 + 8);
    while (!input.empty()) {
        size_t length = CharacterLength(input, *source);
        const std::optional<std::string> character =
            length == 0 ? std::nullopt : Recode(input.substr(0, length), *source, *target);
        out.append(character ? std::string_view(*character) : replacement);
        if (length == 0)
            length = *source == CP_UTF8 ? Utf8SequenceLength(static_cast<unsigned char>(input[0])) : 1;
        input.remove_prefix(std::min(length, input.size()));
    }
    return out;
}

bool CodePage::Known(const std::string& codePage)
{
    return UsableNumber(codePage).has_value();
}
