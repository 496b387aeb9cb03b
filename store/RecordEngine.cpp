#include "store/RecordEngine.h"

std::unique_ptr<TRecordEngine> MakeRecordEngine(const std::string& databaseFile, const TDatabaseSetting& setting)
{
    if (setting.Connect.empty())
        return MakeSqliteEngine(databaseFile);
    const std::string refused = RefusedConnect(setting.Connect);
    if (!refused.empty())
        throw std::runtime_error("Option.ini 的 [Database] Connect 设置不能使用：" + refused);
    return MakePostgresEngine(setting);
}

std::string MessageOf(const std::exception& e)
{
    // SOCI's what() repeats every bound value (a guest name, a long text); the database's own
    // message is what the log needs.
    std::string message = e.what();
    if (const auto* soci = dynamic_cast<const soci::soci_error*>(&e))
        message = soci->get_error_message();
    // libpq ends its messages with a line break.
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    return message;
}

void FailCreate(const std::string& target, const std::string& reason)
{
    throw std::runtime_error("Cannot create database " + target + ": " + reason);
}
