#include "store/DatabaseSetting.h"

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
        return "only postgresql:// connection strings are supported";
    bool valid = true;
    const bool holds = ConnInfoHoldsPassword(connect.substr(std::string(PostgresPrefix).size()), valid);
    if (!valid)
        return "not a valid connection string";
    if (holds)
        return "it holds a password; use the PostgreSQL password file or peer authentication instead";
    return "";
}
