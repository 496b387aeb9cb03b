#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "store/RecordEngine.h"

namespace sqlite_api {
struct sqlite3;
}

/// The write-ahead log of an SQLite session whose commits return unsynced: syncs it, and folds it
/// into the database through a connection of its own, on the store's sync thread, so that no
/// request waits for a checkpoint. The session's own checkpoints are off while it lives.
class TSqliteCommitLog : public TCommitLog {
public:
    /// `session` is the connection that commits; `uri` opens its database. Throws when the second
    /// connection cannot be opened.
    TSqliteCommitLog(sqlite_api::sqlite3* session, const std::string& uri, TSyncData syncData);
    ~TSqliteCommitLog() override;
    TSqliteCommitLog(const TSqliteCommitLog&) = delete;
    TSqliteCommitLog& operator=(const TSqliteCommitLog&) = delete;

    void Sync() override;
    /// Folds the log into the database while idle, once FoldBytes have been added to it since the
    /// last fold, and whenever it holds ForceBytes, then holding writers back while it does.
    void Upkeep(bool idle) override;

    static constexpr int FoldBytes = 1 << 20;
    static constexpr int ForceBytes = 2 << 20;

private:
    /// SQLite's note after each commit of the session: the pages the log holds.
    static int Committed(void* self, sqlite_api::sqlite3*, const char*, int frames);

    sqlite_api::sqlite3* const Session_;
    /// SQLite's own name for the log: the file's full path, links resolved.
    const std::string Path_;
    TFileSync File_;
    std::unique_ptr<sqlite_api::sqlite3, int (*)(sqlite_api::sqlite3*)> Folder_;
    /// The same in pages of the log (a page and its header).
    int FoldFrames_ = 0;
    int ForceFrames_ = 0;
    std::atomic<int> Frames_{0};
    /// The pages the log held at the last fold. Sync thread only.
    int Folded_ = 0;
};
