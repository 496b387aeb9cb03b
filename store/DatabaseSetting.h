#pragma once

#include <cstdint>
#include <string>

/// Where the record store keeps its tables: section "Database" of Option.ini, the store's own.
struct TDatabaseSetting {
    /// Empty: the SQLite file beside the program; otherwise a SOCI connection string
    /// ("postgresql://host=… dbname=… user=…").
    std::string Connect;
    /// Bounds each operation (connecting included) while a database server is unreachable.
    int32_t TimeoutSeconds = 5;

    /// Reads [Database] Connect and TimeoutSeconds; a missing file or key gives the default.
    static TDatabaseSetting Read(const std::string& optionFile);
};

/// Why `connect` cannot be used, or "" when it can: it names no back end we have, it is not a
/// connection string, or it holds a password (which belongs in the PostgreSQL password file). The
/// reason never repeats the value.
std::string RefusedConnect(const std::string& connect);
