#include "store/RecordEngine.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <soci/sqlite3/soci-sqlite3.h> // also declares the SQLite C API, in namespace sqlite_api

#include "base/ControlText.h"
#include "base/Log.h"
#include "base/PlatformFile.h"
#include "base/Utf8Path.h"
#include "store/SchemaSql.h"
#include "store/SqliteCommitLog.h"
#include "store/SqliteShmVfs.h"

namespace {

// How long a statement waits for another writer before it fails and is logged: about 2 s. The
// other writer is mostly the store's sync thread folding the log, for about a sync's time: the
// first waits are short, so that a request does not wait much past it.
int WaitWhileBusy(void*, int tries)
{
    constexpr int ShortTries = 50; // 5 ms
    constexpr int LongTries = 199; // 1990 ms
    if (tries >= ShortTries + LongTries)
        return 0;
    std::this_thread::sleep_for(std::chrono::microseconds(tries < ShortTries ? 100 : 10000));
    return 1;
}
// Reads the header and the schema, so a file that is no database fails at start-up.
constexpr const char* ReadCheckSql = "select count(*) from sqlite_master";
// WAL: an outside reader (a report tool) never blocks our writes. FULL: each commit is synced to
// disk before the statement returns, so a recorded card survives a crash or power loss. In WAL mode
// the store takes the syncs over (DeferSyncs).
constexpr const char* JournalModePragma = "PRAGMA journal_mode=WAL";
constexpr const char* SynchronousPragma = "PRAGMA synchronous=FULL";
// In WAL mode NORMAL writes a commit to the log without syncing it; SQLite still syncs the log
// before each checkpoint and the file after it, so a power loss can cost the commits since the
// log's last sync, never the file. The store syncs the log itself, for several commits at once,
// and folds it into the file on its sync thread (TSqliteCommitLog).
constexpr const char* DeferredSyncPragma = "PRAGMA synchronous=NORMAL";
// The first commit after the log starts over cuts the file back to twice the size at which the
// log is folded whatever it costs (TSqliteCommitLog::ForceBytes): a log that grew far past it (a
// long reader, a burst) gives its room on the disk back, and one that did not is written over in
// place, so that its syncs write no change of size (cutting it back to 2 MB each time cost 3%).
constexpr const char* JournalSizePragma = "PRAGMA journal_size_limit=4194304";
// For a new file only. An issued card's commit rewrites five or six pages (the room, the record,
// its two indexes, the row counter), each whole into the log, and the sync has to write them all:
// at 2 KB instead of SQLite's 4 KB, about half the bytes, and the sync behind it takes less long.
constexpr const char* PageSizePragma = "PRAGMA page_size=2048";

// An SQLite URI that opens an existing file read-write and never creates one. Every byte outside
// the unreserved set is percent-encoded, so blanks, quotes, '?' or '#' in the path stay literal
// both for SQLite and for SOCI's "key=value" parsing of the connect string.
std::string OpenExistingUri(const std::string& path)
{
    static const char hex[] = "0123456789ABCDEF";
    // An empty authority keeps a path that starts with "//" from being read as a host name.
    std::string uri = path.starts_with('/') ? "file://" : "file:";
    for (const unsigned char c : path) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
                                || (c != 0 && std::strchr("/-._~", c) != nullptr);
        if (unreserved) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri + "?mode=rw&vfs=" + ShmAllocatingVfs();
}

// Removes the half-made database (and SQLite's side files) whatever way CreateDatabase ends.
class TTemporaryFile {
public:
    explicit TTemporaryFile(std::string path) : Path_(std::move(path)) {}
    ~TTemporaryFile()
    {
        std::error_code ignored;
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            std::filesystem::remove(Utf8Path(Path_ + suffix), ignored);
    }
    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;

private:
    const std::string Path_;
};

// Writes the schema into the empty file `path` through its own connection.
void WriteSchema(const std::string& path, const std::string& target)
{
    using namespace sqlite_api;
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(OpenExistingUri(path).c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI,
                             nullptr);
    std::string error;
    if (rc == SQLITE_OK) {
        char* message = nullptr;
        const std::string script =
            std::string(PageSizePragma) + ";\n" + JournalModePragma + ";\n" + SchemaSql;
        rc = sqlite3_exec(db, script.c_str(), nullptr, nullptr, &message);
        if (rc != SQLITE_OK)
            error = message != nullptr ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
    } else {
        error = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    }
    // Closing the last connection checkpoints the WAL into the file and removes it.
    if (sqlite3_close(db) != SQLITE_OK && error.empty())
        error = "cannot close the new database";
    if (!error.empty())
        FailCreate(target, error);
}

class TSqliteEngine : public TRecordEngine {
public:
    explicit TSqliteEngine(std::string path) : Path_(std::move(path)) {}

    std::unique_ptr<soci::session> Open(TLog& log) const override
    {
        auto sql = std::make_unique<soci::session>(soci::sqlite3, "db=" + OpenExistingUri(Path_));
        sqlite_api::sqlite3_busy_handler(Connection(*sql), WaitWhileBusy, nullptr);
        int tables = 0;
        try {
            *sql << ReadCheckSql, soci::into(tables);
        } catch (const soci::soci_error& e) {
            // SQLite says "disk I/O error" where the system said why (a full disk, say).
            std::string message = MessageOf(e);
            if (const int error = sqlite_api::sqlite3_system_errno(Connection(*sql)); error != 0)
                message += std::string(" (") + std::strerror(error) + ")";
            throw std::runtime_error(message);
        }
        // The switch writes the file's header: a file we may only read, or one another program
        // keeps locked, is still read in its own journal mode (its writes fail and are logged).
        try {
            *sql << JournalModePragma;
        } catch (const std::exception& e) {
            log.WriteLine("无法将数据库 " + Path_ + " 切换到预写日志模式: " + EscapeControls(MessageOf(e), TLineBreaks::Escape));
        }
        *sql << SynchronousPragma;
        return sql;
    }

    void Create(const std::string& target) const override;

    std::unique_ptr<TCommitLog> DeferSyncs(soci::session& sql, const TSyncData& syncData) const override
    {
        std::string mode;
        sql << "PRAGMA journal_mode", soci::into(mode);
        if (mode != "wal")
            return nullptr;
        sql << DeferredSyncPragma;
        sql << JournalSizePragma;
        return std::make_unique<TSqliteCommitLog>(Connection(sql), OpenExistingUri(Path_), syncData);
    }

    bool DiskFailed(const std::exception& failure) const override
    {
        const auto* error = dynamic_cast<const soci::sqlite3_soci_error*>(&failure);
        return error != nullptr && (error->result() & 0xff) == SQLITE_IOERR;
    }

    bool InTransaction(soci::session& sql) const override
    {
        return sqlite_api::sqlite3_get_autocommit(Connection(sql)) == 0;
    }

private:
    static sqlite_api::sqlite3* Connection(soci::session& sql)
    {
        return static_cast<soci::sqlite3_session_backend*>(sql.get_backend())->conn_;
    }

    const std::string Path_;
};

void TSqliteEngine::Create(const std::string& target) const
{
    const std::string& path = Path_;
    constexpr const char* Exists = "the file already exists and was left as it is";
    std::error_code unknown;
    if (std::filesystem::exists(std::filesystem::symlink_status(Utf8Path(path), unknown)))
        FailCreate(target, Exists);

    // Build the database under a private name, then link it into place: the link never replaces a
    // file, so one that appears meanwhile is not touched either.
    std::string temporary;
    if (const TFileError error = PlatformFile::MakeTemporaryFile(path, temporary))
        FailCreate(target, error.Code.message());
    const TTemporaryFile cleanup(temporary);

    WriteSchema(temporary, target);

    if (const TFileError error = PlatformFile::LinkWithoutReplacing(temporary, path))
        FailCreate(target, error.Code == std::errc::file_exists ? Exists : error.Code.message());
}

} // namespace

std::unique_ptr<TRecordEngine> MakeSqliteEngine(const std::string& path)
{
    return std::make_unique<TSqliteEngine>(path);
}
