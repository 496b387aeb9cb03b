#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>
#include <vector>

#include "store/FileSync.h"
#include "support/TempDir.h"

namespace {

ino_t InodeOf(const std::string& path)
{
    struct stat found {};
    EXPECT_EQ(::stat(path.c_str(), &found), 0) << path;
    return found.st_ino;
}

// SQLite replaces its log file now and then: each sync must reach the file the path names at the
// time, not one that has gone from it.
TEST(FileSync, SyncsTheFileThePathNamesNowAndNothingWhenItNamesNone)
{
    const TempDir dir;
    const std::string path = dir.File("Client.db-wal");
    std::vector<ino_t> synced;
    TFileSync sync(path, [&](const TPlatformFile& file) {
        struct stat open {};
        ::fstat(static_cast<int>(file.Native()), &open);
        synced.push_back(open.st_ino);
        return TFileError{};
    });

    sync.Sync(); // no file yet
    dir.Write("Client.db-wal", "first");
    const ino_t first = InodeOf(path);
    sync.Sync();
    sync.Sync();
    dir.Write("replacement", "second");
    ASSERT_EQ(std::rename(dir.File("replacement").c_str(), path.c_str()), 0);
    const ino_t second = InodeOf(path);
    sync.Sync();
    std::remove(path.c_str());
    sync.Sync();

    EXPECT_EQ(synced, (std::vector<ino_t>{first, first, second}));
}

} // namespace
