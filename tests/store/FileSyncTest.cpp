#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "store/FileSync.h"
#include "support/TempDir.h"

namespace {

TFileIdentity IdentityOf(const std::string& path)
{
    TFileIdentity identity;
    EXPECT_FALSE(PlatformFile::IdentityOf(path, identity)) << path;
    return identity;
}

// SQLite replaces its log file now and then: each sync must reach the file the path names at the
// time, not one that has gone from it.
TEST(FileSync, SyncsTheFileThePathNamesNowAndNothingBeforeThereIsOne)
{
    const TempDir dir;
    const std::string path = dir.File("Client.db-wal");
    std::vector<TFileIdentity> synced;
    TFileSync sync(path, [&](const TPlatformFile& file) {
        TFileIdentity open;
        EXPECT_FALSE(file.Identity(open));
        synced.push_back(open);
        return TFileError{};
    });

    sync.Sync(); // no file yet
    dir.Write("Client.db-wal", "first");
    const TFileIdentity first = IdentityOf(path);
    sync.Sync();
    sync.Sync();
    // Moved aside first: Windows renames no file over one that is open.
    dir.Write("replacement", "second");
    std::filesystem::rename(path, dir.File("old"));
    std::filesystem::rename(dir.File("replacement"), path);
    const TFileIdentity second = IdentityOf(path);
    sync.Sync();

    EXPECT_EQ(synced, (std::vector<TFileIdentity>{first, first, second}));
}

} // namespace
