#include "base/IniFile.h"

#include <cstdio>
#include <cerrno>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include "base/CodePage.h"

std::optional<int32_t> ParseIniInteger(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    size_t digits = 0;
    if (text[0] == '$')
        digits = 1;
    else if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        digits = 2;
    if (digits > 0) {
        const std::string_view hex = text.substr(digits);
        if (hex.empty() || hex.size() > 8)
            return std::nullopt;
        uint32_t value = 0;
        for (char c : hex) {
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                return std::nullopt;
            value = value << 4 | static_cast<uint32_t>(d);
        }
        return static_cast<int32_t>(value);
    }
    size_t pos = 0;
    const bool negative = text[0] == '-';
    if (text[0] == '-' || text[0] == '+')
        pos = 1;
    if (pos == text.size())
        return std::nullopt;
    int64_t value = 0;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > int64_t{INT32_MAX} + 1)
            return std::nullopt;
    }
    value = negative ? -value : value;
    if (value > INT32_MAX)
        return std::nullopt;
    return static_cast<int32_t>(value);
}

namespace {

// Writes `content` to a temporary file beside `path` and renames it over `path`, keeping the
// old file's permissions, so that a reader never sees a half-written file.
bool ReplaceFile(const std::string& path, const std::string& content)
{
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return false;
    struct stat old {};
    ::fchmod(fd, ::stat(path.c_str(), &old) == 0 ? old.st_mode & 07777 : 0644);
    size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
    const bool ok = written == content.size() && ::close(fd) == 0
                    && std::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        if (written != content.size())
            ::close(fd);
        ::unlink(temporary.c_str());
    }
    return ok;
}

} // namespace

struct TIniFile::Data {
    CSimpleIniA Ini{false, false, false};
};

TIniFile::TIniFile(std::string fileName) : FileName_(std::move(fileName)), Data_(std::make_unique<Data>())
{
    Data_->Ini.LoadFile(FileName_.c_str()); // a missing or unreadable file stays empty
}

TIniFile::~TIniFile() = default;

std::optional<std::string> TIniFile::Value(std::string_view section, std::string_view key) const
{
    const char* value = Data_->Ini.GetValue(std::string(section).c_str(), std::string(key).c_str(), nullptr);
    if (value == nullptr)
        return std::nullopt;
    return CodePage::ToUtf8(value);
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, const std::string& def) const
{
    return Value(section, key).value_or(def);
}

int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key, int32_t def) const
{
    const auto text = Value(section, key);
    if (!text)
        return def;
    return ParseIniInteger(*text).value_or(def);
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const
{
    const auto text = Value(section, key);
    if (!text)
        return def;
    const auto value = ParseIniInteger(*text);
    return value ? *value != 0 : def;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    Data_->Ini.SetValue(std::string(section).c_str(), std::string(key).c_str(),
                        CodePage::FromUtf8(value).c_str());
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value)
{
    WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value)
{
    WriteString(section, key, value ? "1" : "0");
}

void TIniFile::UpdateFile() const
{
    std::string text;
    Data_->Ini.SetSpaces(false);
    if (Data_->Ini.Save(text) < 0)
        throw std::runtime_error("Unable to write to " + FileName_);
    std::string crlf;
    crlf.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    if (!ReplaceFile(FileName_, crlf))
        throw std::runtime_error("Unable to write to " + FileName_);
}
