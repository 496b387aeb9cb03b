#include "store/SqliteCommitLog.h"

#include <cstring>
#include <stdexcept>
#include <utility>

#include <soci/sqlite3/soci-sqlite3.h> // also declares the SQLite C API, in namespace sqlite_api

using namespace sqlite_api;

namespace {

// Throws what failed on `db`, with the system's reason when there is one.
[[noreturn]] void Fail(sqlite3* db, const std::string& what)
{
    std::string message = what + ": " + sqlite3_errmsg(db);
    if (const int error = sqlite3_system_errno(db); error != 0)
        message += std::string(" (") + std::strerror(error) + ")";
    throw std::runtime_error(message);
}

// Each page in the log comes with a header of its own.
constexpr int FrameHeaderSize = 24;

// The database's page size; 0 when it cannot be read.
int PageSize(sqlite3* db)
{
    sqlite3_stmt* statement = nullptr;
    int size = 0;
    if (sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        size = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    return size;
}

} // namespace

TSqliteCommitLog::TSqliteCommitLog(sqlite3* session, const std::string& uri, TSyncData syncData)
    : Session_(session), Path_(sqlite3_filename_wal(sqlite3_db_filename(session, "main"))),
      File_(Path_, std::move(syncData)), Folder_(nullptr, sqlite3_close)
{
    // No busy handler on it: a fold never waits for a writer or a reader, it is tried again after
    // the next sync.
    sqlite3* folder = nullptr;
    const int rc = sqlite3_open_v2(uri.c_str(), &folder, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI, nullptr);
    Folder_.reset(folder);
    // A read makes the connection find the write-ahead log, which a checkpoint needs.
    const bool read = rc == SQLITE_OK
                      && sqlite3_exec(folder, "select count(*) from sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK;
    const int pageSize = read ? PageSize(folder) : 0;
    if (pageSize <= 0)
        Fail(folder, "Cannot open a second connection to " + std::string(sqlite3_db_filename(session, "main")));
    const int frameSize = pageSize + FrameHeaderSize;
    FoldFrames_ = FoldBytes / frameSize;
    ForceFrames_ = ForceBytes / frameSize;
    // Replaces SQLite's own checkpoints after commits, which would run on the committing thread.
    sqlite3_wal_hook(Session_, Committed, this);
}

TSqliteCommitLog::~TSqliteCommitLog()
{
    sqlite3_wal_hook(Session_, nullptr, nullptr);
}

int TSqliteCommitLog::Committed(void* self, sqlite3*, const char*, int frames)
{
    static_cast<TSqliteCommitLog*>(self)->Frames_.store(frames, std::memory_order_relaxed);
    return SQLITE_OK;
}

void TSqliteCommitLog::Sync()
{
    File_.Sync();
}

void TSqliteCommitLog::Upkeep(bool idle)
{
    const int frames = Frames_.load(std::memory_order_relaxed);
    if (frames < Folded_)
        Folded_ = 0; // the log started over
    // A fold holds no writer back, but the log starts over only at a commit that begins after the
    // log was folded whole: while commits come, that may not happen for long, and the fold's syncs
    // only hold up the next sync. So a fold is made while idle, and a long log is folded while
    // writers wait: the next commit then starts it over.
    const bool force = frames >= ForceFrames_;
    if (!force && (!idle || frames - Folded_ < FoldFrames_))
        return;
    int logged = 0;
    int folded = 0;
    const int rc = sqlite3_wal_checkpoint_v2(Folder_.get(), "main",
                                             force ? SQLITE_CHECKPOINT_RESTART : SQLITE_CHECKPOINT_PASSIVE,
                                             &logged, &folded);
    Folded_ = frames;
    // Busy: a writer or a reader was there, next time then. Full: the database cannot grow, and
    // the log keeps the commits meanwhile.
    if (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED || rc == SQLITE_FULL)
        return;
    Fail(Folder_.get(), "checkpoint of " + Path_);
}
