#include "settings/OperatorSettings.h"

#include <stdexcept>

#include "base/IniFile.h"
#include "base/Log.h"
#include "base/Utf8Path.h"

namespace {

constexpr const char* Sys = "SysOption";
constexpr const char* Doorlock = "DoorlockOption";

} // namespace

std::string OperatorFileOf(const TIniFile& options)
{
    const std::string named = options.ReadString(Sys, "OperatorFile", "");
    if (named.empty())
        return "";
    return FileBeside(options.FileName(), named);
}

TOperatorSettings::TOperatorSettings(std::string optionFile, std::optional<std::string> defaultPassword)
    : OptionFile_(std::move(optionFile)), DefaultPassword_(std::move(defaultPassword)), SaveFile_(OptionFile_)
{
}

void TOperatorSettings::Load()
{
    const TIniFile options(OptionFile_);
    std::optional<std::string> password = options.Value(Sys, "Password");
    std::string sn = options.ReadString(Doorlock, "Sn", "");
    std::string saveFile = OptionFile_;
    if (const std::string operatorFile = OperatorFileOf(options); !operatorFile.empty()) {
        const TIniFile own(operatorFile);
        if (std::optional<std::string> value = own.Value(Sys, "Password"))
            password = std::move(value);
        if (std::optional<std::string> value = own.Value(Doorlock, "Sn"))
            sn = std::move(*value);
        saveFile = operatorFile;
    }
    if (!password)
        password = DefaultPassword_;
    const std::lock_guard lock(Mutex_);
    Password_ = std::move(password);
    Sn_ = std::move(sn);
    SaveFile_ = std::move(saveFile);
}

std::optional<std::string> TOperatorSettings::Password() const
{
    const std::lock_guard lock(Mutex_);
    return Password_;
}

uint64_t TOperatorSettings::PasswordChanges() const
{
    const std::lock_guard lock(Mutex_);
    return PasswordChanges_;
}

std::string TOperatorSettings::Sn() const
{
    const std::lock_guard lock(Mutex_);
    return Sn_;
}

std::string TOperatorSettings::SaveFileName() const
{
    const std::lock_guard lock(Mutex_);
    return SaveFile_;
}

void TOperatorSettings::ChangePassword(const std::string& stored, const std::string& from, TLog& log)
{
    Change(
        Sys, "Password", stored,
        [&] {
            Password_ = stored;
            ++PasswordChanges_;
        },
        "管理员密码", from, log);
}

void TOperatorSettings::ChangeSn(const std::string& sn, const std::string& from, TLog& log)
{
    Change(Doorlock, "Sn", sn, [&] { Sn_ = sn; }, "酒店序列号", from, log);
}

void TOperatorSettings::Change(const char* section, const char* key, const std::string& value,
                               const std::function<void()>& inForce, const char* what, const std::string& from,
                               TLog& log)
{
    const std::lock_guard saving(SaveMutex_);
    // Only this key is written: whatever else the file holds, edited by hand since start-up or
    // not, stays as it is now.
    TIniFile file(SaveFileName());
    file.WriteString(section, key, value);
    try {
        file.UpdateFile();
    } catch (const std::runtime_error& e) {
        log.WriteLine(std::string(what) + "更改失败（来自 " + from + "），未生效：" + e.what());
        throw;
    }
    {
        const std::lock_guard lock(Mutex_);
        inForce();
    }
    log.WriteLine(std::string(what) + "已更改（来自 " + from + "），保存在 " + file.FileName());
}

std::optional<std::string> ReadInstallDefaultPassword(const std::string& programDir)
{
    return TIniFile(programDir + "Setup.ini").Value("Install", "DefaultPassword");
}
