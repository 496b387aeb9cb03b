#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "store/FileSync.h"
#include "support/TempDir.h"

namespace {

// A file removed while it is open is gone from its name at once here (Windows may keep the name
// until the last handle closes): nothing is synced once the path names none.
TEST(FileSync, NothingIsSyncedOnceThePathNamesNone)
{
    const TempDir dir;
    const std::string path = dir.File("Client.db-wal");
    int synced = 0;
    TFileSync sync(path, [&](const TPlatformFile&) {
        ++synced;
        return TFileError{};
    });
    dir.Write("Client.db-wal", "first");
    sync.Sync();
    std::filesystem::remove(path);
    sync.Sync();
    EXPECT_EQ(synced, 1);
}

} // namespace
