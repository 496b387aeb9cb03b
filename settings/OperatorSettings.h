#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

class TIniFile;
class TLog;

/// The administrator password and the hotel code, which the window and the console read and change
/// from threads of their own: one owner, one lock. A change is in force only once it is saved.
/// Both are read from Option.ini and, when [SysOption] OperatorFile names a second file, from that
/// file first; changes are then saved there, so that a service may change them while Option.ini
/// (who may connect, where it listens) stays root's.
class TOperatorSettings {
public:
    /// `optionFile` is Option.ini; a relative OperatorFile is taken against its folder.
    /// `defaultPassword` is the installation's administrator password, used while no file has one;
    /// without either there is no password at all.
    TOperatorSettings(std::string optionFile, std::optional<std::string> defaultPassword);

    /// Reads both values; a missing file or key gives the default (the empty hotel code).
    void Load();

    /// The stored form (see AdminPassword); none when neither a file nor the installation gives one.
    std::optional<std::string> Password() const;
    /// How many password changes have been put in force since start-up: what was let in under an
    /// earlier count knew a password that is no longer in force.
    uint64_t PasswordChanges() const;
    /// The hotel code the encoder is opened with, meant to be exactly 40 characters.
    std::string Sn() const;
    /// Where changes are saved: the operator file, or Option.ini without one.
    std::string SaveFileName() const;

    /// Saves `stored` as the password and only then puts it in force. A save that fails leaves the
    /// old one in force and throws std::runtime_error "Unable to write to <path>". Either way one
    /// line in `log` says what changed and where `from` (the window, a browser's address), never
    /// the value.
    void ChangePassword(const std::string& stored, const std::string& from, TLog& log);
    /// The same for the hotel code, taken as it is.
    void ChangeSn(const std::string& sn, const std::string& from, TLog& log);

private:
    /// Saves `value` under the one key, then `inForce` puts it in force under the lock.
    void Change(const char* section, const char* key, const std::string& value, const std::function<void()>& inForce,
                const char* what, const std::string& from, TLog& log);

    const std::string OptionFile_;
    const std::optional<std::string> DefaultPassword_;
    /// Held around a save, so that the file ends with the value in force; readers never wait for it.
    std::mutex SaveMutex_;
    mutable std::mutex Mutex_;
    std::string SaveFile_;
    std::optional<std::string> Password_;
    uint64_t PasswordChanges_ = 0;
    std::string Sn_;
};

/// The file [SysOption] OperatorFile of `options` (Option.ini) names, a relative path taken against
/// the folder of `options`; "" for none.
std::string OperatorFileOf(const TIniFile& options);

/// The installation's default administrator password: key DefaultPassword of section Install in
/// Setup.ini in `programDir`; none when the file or key is missing.
std::optional<std::string> ReadInstallDefaultPassword(const std::string& programDir);
