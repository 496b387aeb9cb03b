#include "base/IniFile.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include "base/CodePage.h"
#include "base/IniText.h"
#include "base/PlatformFile.h"
#include "base/Utf8Path.h"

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
struct TSettingsBytes {
    std::string Bytes;
    std::string Trouble;
};

// Settings and device state files are small (a guest record of megabytes at most); anything far
// larger is not one (a log put in its place).
constexpr uint64_t MaxIniBytes = 16 << 20;

// Only a regular file is read, and without blocking: a FIFO or a device at the path must not hang
// or exhaust the program.
TSettingsBytes ReadFileBytes(const std::string& path)
{
    TFileBytes file = PlatformFile::ReadRegularFile(path, MaxIniBytes);
    switch (file.Status) {
    case TFileBytes::TStatus::Read:
        break;
    case TFileBytes::TStatus::Missing:
        // A missing folder is missing too; the write then fails on it.
        return {};
    case TFileBytes::TStatus::Folder:
        return {"", "是文件夹，不是文件"};
    case TFileBytes::TStatus::NotRegular:
        return {"", "不是普通文件"};
    case TFileBytes::TStatus::TooLarge:
        return {"", "文件过大（超过 16 MiB），不是设置文件"};
    case TFileBytes::TStatus::Failed:
        return {"", file.Error.Code == std::errc::permission_denied ? "没有读取权限" : file.Error.Code.message()};
    }
    // The reader would stop at it and silently drop every key after it.
    if (file.Bytes.find('\0') != std::string::npos)
        return {"", "含有 NUL 字节"};
    return {std::move(file.Bytes), ""};
}

/// The file a chain of symbolic links at `path` ends in, so that the links stay links.
std::string LinkTarget(const std::string& path)
{
    namespace fs = std::filesystem;
    fs::path target = Utf8Path(path);
    std::error_code error;
    // As many hops as the kernel follows; a longer chain fails to read before this.
    for (int hop = 0; hop < 40 && fs::is_symlink(target, error); ++hop) {
        const fs::path next = fs::read_symlink(target, error);
        if (error)
            break;
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return Utf8Text(target);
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
    const TSettingsBytes file = ReadFileBytes(FileName_);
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
    // A new file is readable by its owner's group and nobody else: settings hold the password's
    // hash and the access list.
    const TSettingsBytes current = ReadFileBytes(FileName_);
    if (!current.Trouble.empty()
        || PlatformFile::ReplaceFile(LinkTarget(FileName_), ApplyIniChanges(current.Bytes, Data_->Changes)))
        throw std::runtime_error("Unable to write to " + FileName_);
}
