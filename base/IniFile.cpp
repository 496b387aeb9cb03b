#include "base/IniFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include "base/CodePage.h"
#include "base/Descriptor.h"
#include "base/IniText.h"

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

bool FitsIniLine(std::string_view value)
{
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

namespace {

/// What reading a settings file gave: its bytes ("" for a missing file), or why it could not be
/// read.
struct TFileBytes {
    std::string Bytes;
    std::string Trouble;
};

// Settings and device state files are small (a guest record of megabytes at most); anything far
// larger is not one (a log put in its place).
constexpr off_t MaxIniBytes = 16 << 20;

std::string SystemReason(int error)
{
    return error == EACCES ? "没有读取权限" : std::strerror(error);
}

// Only a regular file is read, and without blocking: a FIFO or a device at the path must not hang
// or exhaust the program.
TFileBytes ReadFileBytes(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        // A missing folder is missing too; the write then fails on it.
        if (errno == ENOENT || errno == ENOTDIR)
            return {};
        return {"", SystemReason(errno)};
    }
    const TDescriptor file(fd);
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return {"", SystemReason(errno)};
    if (!S_ISREG(status.st_mode))
        return {"", S_ISDIR(status.st_mode) ? "是文件夹，不是文件" : "不是普通文件"};
    if (status.st_size > MaxIniBytes)
        return {"", "文件过大（超过 16 MiB），不是设置文件"};
    std::string bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {"", SystemReason(errno)};
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<size_t>(n));
        if (static_cast<off_t>(bytes.size()) > MaxIniBytes)
            return {"", "文件过大（超过 16 MiB），不是设置文件"};
    }
    // The reader would stop at it and silently drop every key after it.
    if (bytes.find('\0') != std::string::npos)
        return {"", "含有 NUL 字节"};
    return {std::move(bytes), ""};
}

/// The file a chain of symbolic links at `path` ends in, so that the links stay links.
std::string LinkTarget(const std::string& path)
{
    namespace fs = std::filesystem;
    fs::path target = path;
    std::error_code error;
    // As many hops as the kernel follows; a longer chain fails to read before this.
    for (int hop = 0; hop < 40 && fs::is_symlink(target, error); ++hop) {
        const fs::path next = fs::read_symlink(target, error);
        if (error)
            break;
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return target.string();
}

// Writes `content` to a temporary file beside `path` and renames it over `path`, keeping the
// old file's permissions, so that a reader never sees a half-written file. A new file is readable
// by its owner's group and nobody else: settings hold the password's hash and the access list.
bool ReplaceFile(const std::string& path, const std::string& content)
{
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return false;
    struct stat old {};
    ::fchmod(fd, ::stat(path.c_str(), &old) == 0 ? old.st_mode & 07777 : 0640);
    size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
    // Synced before the rename, so that a crash leaves the old file or the new one whole.
    const bool synced = written == content.size() && ::fsync(fd) == 0;
    const bool ok = ::close(fd) == 0 && synced && std::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok)
        ::unlink(temporary.c_str());
    return ok;
}

} // namespace

struct TIniFile::Data {
    CSimpleIniA Ini{false, false, false};
    /// The keys written since load, in order, for the save to change and nothing else.
    std::vector<TIniChange> Changes;
    /// Why the file was there but could not be read (saving would lose what it holds); "" when it
    /// was read or is missing.
    std::string Trouble;
};

TIniFile::TIniFile(std::string fileName, TIniValues values)
    : FileName_(std::move(fileName)), Values_(values), Data_(std::make_unique<Data>())
{
    const TFileBytes file = ReadFileBytes(FileName_);
    Data_->Trouble = file.Trouble;
    if (file.Trouble.empty())
        Data_->Ini.LoadData(file.Bytes.data(), file.Bytes.size());
}

TIniFile::~TIniFile() = default;

const std::string& TIniFile::Trouble() const
{
    return Data_->Trouble;
}

std::optional<std::string> TIniFile::Value(std::string_view section, std::string_view key) const
{
    const char* value = Data_->Ini.GetValue(std::string(section).c_str(), std::string(key).c_str(), nullptr);
    if (value == nullptr)
        return std::nullopt;
    return Values_ == TIniValues::Utf8 ? std::string(value) : CodePage::ToUtf8(value);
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
    TIniChange change{std::string(section), std::string(key),
                      Values_ == TIniValues::Utf8 ? std::string(value) : CodePage::FromUtf8(value)};
    Data_->Ini.SetValue(change.Section.c_str(), change.Key.c_str(), change.Value.c_str());
    Data_->Changes.push_back(std::move(change));
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value)
{
    WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value)
{
    WriteString(section, key, value ? "1" : "0");
}

// The file is read again here, so that what another program changed since the load stays too.
void TIniFile::UpdateFile() const
{
    for (const TIniChange& change : Data_->Changes)
        if (!FitsIniLine(change.Value))
            throw std::runtime_error("Unable to write to " + FileName_ + ": the value of " + change.Section + "/"
                                     + change.Key + " holds a line break");
    if (!Data_->Trouble.empty())
        throw std::runtime_error("Unable to write to " + FileName_);
    const TFileBytes current = ReadFileBytes(FileName_);
    if (!current.Trouble.empty() || !ReplaceFile(LinkTarget(FileName_), ApplyIniChanges(current.Bytes, Data_->Changes)))
        throw std::runtime_error("Unable to write to " + FileName_);
}
