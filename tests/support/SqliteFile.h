#pragma once

#include <string>
#include <vector>

struct sqlite3;

/// A connection of its own to an SQLite file: what another program, or the disk, sees.
class SqliteFile {
public:
    /// One row, each column as text; NULL reads "NULL".
    using Row = std::vector<std::string>;

    /// Opens an existing file read-write; a failure fails the test.
    explicit SqliteFile(const std::string& path);
    ~SqliteFile();
    SqliteFile(const SqliteFile&) = delete;
    SqliteFile& operator=(const SqliteFile&) = delete;

    /// Runs statements that give no rows; a failure fails the test.
    void Exec(const std::string& sql);
    /// Every row `sql` gives.
    std::vector<Row> Query(const std::string& sql);
    /// The first column of the first row; empty when there is none.
    std::string Scalar(const std::string& sql);

private:
    sqlite3* Db_ = nullptr;
};
