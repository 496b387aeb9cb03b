#include "settings/DatabaseSetting.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <libpq-fe.h>

#include "base/IniFile.h"

namespace {

constexpr const char* PostgresPrefix = "postgresql://";

// True when libpq would take a password from `conninfo`: its password key, or a URI's user
// information, also in a dbname that libpq expands as a connection string of its own.
bool ConnInfoHoldsPassword(const std::string& conninfo, bool& valid, int depth = 0)
{
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
    PQfreemem(error); // libpq's message may quote the value
    if (options == nullptr) {
        valid = false;
        return false;
    }
    bool holds = false;
    for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
        if (o->val == nullptr)
            continue;
        const std::string key = o->keyword;
        const std::string value = o->val;
        if (key == "password" && !value.empty())
            holds = true;
        const bool expanded = value.find('=') != std::string::npos || value.find("://") != std::string::npos;
        if (key == "dbname" && expanded && depth == 0)
            holds = holds || ConnInfoHoldsPassword(value, valid, depth + 1);
    }
    PQconninfoFree(options);
    return holds;
}

constexpr const char* Mask = "***";
// Nested connection strings deeper than this are not looked into: their values are masked whole.
constexpr int MaxNesting = 4;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool IsKeyword(std::string_view word)
{
    if (word.empty())
        return false;
    for (const char c : word)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            return false;
    return true;
}

// Case does not matter here although it does to libpq: a key it refuses is still not shown.
bool IsPasswordKey(std::string_view key)
{
    std::string lower;
    for (const char c : key)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == "password" || lower == "sslpassword";
}

// A URI's text with its %XX escapes decoded, as libpq reads the names of its parameters.
std::string PercentDecoded(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1]))
            && std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// "scheme://user:***@host/db?sslpassword=***": the user information ends at the last '@', so a
// password holding an unescaped '@' is masked whole.
std::string ShownUri(std::string_view uri)
{
    std::string out(uri);
    const size_t scheme = out.find("://");
    const size_t authority = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t at = out.rfind('@');
    if (at != std::string::npos && at >= authority) {
        const size_t colon = out.find(':', authority);
        if (colon < at)
            out.replace(colon + 1, at - colon - 1, Mask);
    }
    for (size_t start = out.find('?', authority); start != std::string::npos && start < out.size();) {
        const size_t name = start + 1;
        const size_t end = std::min(out.find_first_of("&#", name), out.size());
        const size_t equals = out.find('=', name);
        size_t next = end;
        if (equals < end && IsPasswordKey(PercentDecoded(std::string_view(out).substr(name, equals - name)))) {
            out.replace(equals + 1, end - equals - 1, Mask);
            next = equals + 1 + std::strlen(Mask);
        }
        start = next < out.size() && out[next] == '&' ? next : std::string::npos;
    }
    return out;
}

std::string Shown(std::string_view text, int depth);

// A value as libpq would read it back: in quotes, with backslashes before quotes and backslashes.
std::string Quoted(std::string_view value)
{
    std::string out = "'";
    for (const char c : value) {
        if (c == '\'' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "'";
}

// libpq's "key = value ..." with the password keys' values masked, read as libpq reads it: a value
// begins after the blanks that follow '=', and is quoted or runs to the next blank; a backslash
// takes the next character as it is. An unclosed quote runs to the end. A word that is no setting
// (libpq refuses it) is shown as a URI would be.
std::string ShownKeywords(std::string_view text, int depth)
{
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        if (IsBlank(text[i])) {
            out += text[i++];
            continue;
        }
        size_t keyEnd = i;
        while (keyEnd < text.size() && text[keyEnd] != '=' && !IsBlank(text[keyEnd]))
            ++keyEnd;
        const std::string_view key = text.substr(i, keyEnd - i);
        size_t equals = keyEnd;
        while (equals < text.size() && IsBlank(text[equals]))
            ++equals;
        if (!IsKeyword(key) || equals == text.size() || text[equals] != '=') {
            size_t wordEnd = i;
            while (wordEnd < text.size() && !IsBlank(text[wordEnd]))
                ++wordEnd;
            out += ShownUri(text.substr(i, wordEnd - i));
            i = wordEnd;
            continue;
        }
        size_t begin = equals + 1;
        while (begin < text.size() && IsBlank(text[begin]))
            ++begin;
        std::string value;
        size_t end = begin;
        const bool quoted = end < text.size() && text[end] == '\'';
        if (quoted)
            ++end;
        while (end < text.size() && (quoted ? text[end] != '\'' : !IsBlank(text[end]))) {
            if (text[end] == '\\' && end + 1 < text.size())
                ++end;
            value += text[end++];
        }
        if (quoted && end < text.size())
            ++end;
        out += text.substr(i, begin - i);
        if (IsPasswordKey(key)) {
            out += Mask;
        } else {
            // A value may be a connection string of its own (libpq expands a dbname that is one).
            const std::string shown = Shown(value, depth + 1);
            out += shown == value ? std::string(text.substr(begin, end - begin)) : Quoted(shown);
        }
        i = end;
    }
    return out;
}

// The length of a "scheme://" that `text` starts with; 0 when there is none.
size_t SchemeLength(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || std::strchr("+-.", text[i]) != nullptr))
        ++i;
    return i > 0 && text.substr(i).starts_with("://") ? i + 3 : 0;
}

// True when `text` begins with "key=" (blanks allowed around both).
bool StartsWithSetting(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    const size_t key = i;
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_'))
        ++i;
    const bool named = i > key;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    return named && i < text.size() && text[i] == '=';
}

// `text` shown: "scheme://" and settings (SOCI's form), settings alone, or a URI (and whatever
// follows it after a blank, which libpq would refuse).
std::string Shown(std::string_view text, int depth)
{
    if (text.find_first_of("=@") == std::string_view::npos)
        return std::string(text);
    if (depth > MaxNesting)
        return Mask;
    const size_t scheme = SchemeLength(text);
    if (scheme > 0 && !StartsWithSetting(text.substr(scheme))) {
        size_t blank = scheme;
        while (blank < text.size() && !IsBlank(text[blank]))
            ++blank;
        return ShownUri(text.substr(0, blank)) + ShownKeywords(text.substr(blank), depth);
    }
    return std::string(text.substr(0, scheme)) + ShownKeywords(text.substr(scheme), depth);
}

} // namespace

TDatabaseSetting TDatabaseSetting::Read(const std::string& optionFile)
{
    const TIniFile ini(optionFile);
    TDatabaseSetting setting;
    setting.Connect = ini.ReadString("Database", "Connect", "");
    setting.TimeoutSeconds = ini.ReadInteger("Database", "TimeoutSeconds", setting.TimeoutSeconds);
    // libpq waits at least two seconds for a connection; nothing waits for ever.
    if (setting.TimeoutSeconds < 2)
        setting.TimeoutSeconds = 2;
    return setting;
}

std::string RefusedConnect(const std::string& connect)
{
    if (!connect.starts_with(PostgresPrefix))
        return "只支持 postgresql:// 连接串";
    bool valid = true;
    const bool holds = ConnInfoHoldsPassword(connect.substr(std::string(PostgresPrefix).size()), valid);
    if (!valid)
        return "不是有效的连接串";
    if (holds)
        return "连接串中含有密码，请改用 PostgreSQL 的密码文件或 peer 认证";
    return "";
}

std::string ShownConnect(const std::string& connect)
{
    return Shown(connect, 0);
}
