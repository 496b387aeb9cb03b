#pragma once

#include <cstdint>
#include <string>

/// Where the record store keeps its tables: section "Database" of Option.ini, the store's own.
struct TDatabaseSetting {
    /// Empty: the SQLite file beside the program; otherwise a SOCI connection string
    /// ("postgresql://host=… dbname=… user=…").
    std::string Connect;
    /// Bounds each operation, connecting included, while a database server is unreachable or
    /// hangs; after one was left unanswered, no new connection is tried for as long.
    int32_t TimeoutSeconds = 5;

    /// Reads [Database] Connect and TimeoutSeconds; a missing file or key gives the default.
    static TDatabaseSetting Read(const std::string& optionFile);
};

/// Why `connect` cannot be used, or "" when it can: it names no back end we have, it is not a
/// connection string, or it holds a password (which belongs in the PostgreSQL password file). The
/// reason never repeats the value.
std::string RefusedConnect(const std::string& connect);

/// `connect` as it may be shown: the value of every password-like key (`password`, `sslpassword`,
/// also in a URI's parameters and in a value that is a connection string of its own) and the
/// password of a URI's user information replaced by "***". A value that does not parse is masked
/// all the same, from the password key to where libpq would end its value.
std::string ShownConnect(const std::string& connect);
