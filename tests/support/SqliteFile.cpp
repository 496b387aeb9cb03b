/*
 * Opens an SQLite file beside the code under test, to change it or to look at what was stored. The
 * connection lasts as long as the object, and SQL errors become test failures without ending the
 * test.
 */
#include "support/SqliteFile.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

SqliteFile::SqliteFile(const std::string& path)
{
    // Without the create flag a missing file is an error and no new empty database appears.
    if (sqlite3_open_v2(path.c_str(), &Db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        ADD_FAILURE() << "cannot open " << path << ": " << sqlite3_errmsg(Db_);
}

SqliteFile::~SqliteFile()
{
    sqlite3_close(Db_);
}

void SqliteFile::Exec(const std::string& sql)
{
    char* message = nullptr;
    if (sqlite3_exec(Db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK)
        ADD_FAILURE() << sql << ": " << (message != nullptr ? message : sqlite3_errmsg(Db_));
    // The message belongs to the caller; freeing null does nothing.
    sqlite3_free(message);
}

std::vector<SqliteFile::Row> SqliteFile::Query(const std::string& sql)
{
    std::vector<Row> rows;
    sqlite3_stmt* statement = nullptr;
    // Compiles the first statement of `sql` only; Exec runs them all.
    if (sqlite3_prepare_v2(Db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(Db_);
        return rows;
    }
    int step;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        Row row;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            // The text is fetched before its length, since fetching may convert the value. The
            // length keeps zero bytes inside the text.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
            row.emplace_back(text != nullptr ? std::string(text, sqlite3_column_bytes(statement, i)) : "NULL");
        }
        rows.push_back(std::move(row));
    }
    // The loop also ends on an error; the rows read until then are still returned.
    if (step != SQLITE_DONE)
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(Db_);
    sqlite3_finalize(statement);
    return rows;
}

std::string SqliteFile::Scalar(const std::string& sql)
{
    const std::vector<Row> rows = Query(sql);
    return rows.empty() || rows[0].empty() ? "" : rows[0][0];
}
