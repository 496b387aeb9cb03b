#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "RecordedSyncs.h"
#include "base/PlatformFile.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

/// `name` as the test names it: the folder as "folder", the replacement by its temporary name's
/// start.
std::string Shown(const TempDir& dir, const std::string& name)
{
    if (name + "/" == dir.Path())
        return "folder";
    const std::string temporary = dir.File("Option.ini.");
    return name.starts_with(temporary) && name.size() == temporary.size() + 6 ? "Option.ini.XXXXXX" : name;
}

// A crash at any moment leaves the old file or the new one, and once the replace returns the new
// one stays: its data is synced before the rename, and the folder, which holds the name, after it.
TEST(PlatformFile, AReplacementIsSyncedBeforeItsRenameAndItsFolderAfter)
{
    const TempDir dir;
    dir.Write("Option.ini", "old");
    std::vector<std::string> seen;
    {
        const RecordedSyncs syncs([&](const std::string& synced) {
            seen.push_back(Shown(dir, synced) + " while the file holds " + dir.Read("Option.ini"));
            return false;
        });
        ASSERT_FALSE(PlatformFile::ReplaceFile(dir.File("Option.ini"), "new"));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"Option.ini.XXXXXX while the file holds old",
                                              "folder while the file holds new"}));
}

// A sync that fails is told: before the rename the old file stays whole and no temporary file is
// left; after it the new file is in place, but may not outlast a power loss.
TEST(PlatformFile, AFailedSyncOfAReplacementIsTold)
{
    const struct {
        const char* failing;
        const char* held;
    } cases[] = {{"Option.ini.XXXXXX", "old"}, {"folder", "new"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        const TempDir dir;
        dir.Write("Option.ini", "old");
        TFileError error;
        {
            const RecordedSyncs syncs([&](const std::string& synced) { return Shown(dir, synced) == c.failing; });
            error = PlatformFile::ReplaceFile(dir.File("Option.ini"), "new");
        }
        EXPECT_EQ(error.Call, std::string("fsync"));
        EXPECT_EQ(error.Code, std::errc::io_error);
        EXPECT_EQ(dir.Read("Option.ini"), c.held);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
    }
}

// What stands at the new name, even a link to nowhere, stays as it is: a database made while
// another program makes one never replaces the other's.
TEST(PlatformFile, LinkingNeverReplacesWhatIsThere)
{
    const struct {
        const char* what;
        std::function<void(const TempDir&)> make;
    } cases[] = {
        {"a file", [](const TempDir& dir) { dir.Write("Client.db", "theirs"); }},
        {"a link to nowhere", [](const TempDir& dir) { fs::create_symlink("nowhere", dir.File("Client.db")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir dir;
        dir.Write("new", "ours");
        c.make(dir);
        const auto before = fs::symlink_status(dir.File("Client.db")).type();
        const TFileError error = PlatformFile::LinkWithoutReplacing(dir.File("new"), dir.File("Client.db"));
        EXPECT_EQ(error.Code, std::errc::file_exists);
        EXPECT_EQ(fs::symlink_status(dir.File("Client.db")).type(), before);
        EXPECT_NE(dir.Read("Client.db"), "ours");
    }
    const TempDir dir;
    dir.Write("new", "ours");
    EXPECT_FALSE(PlatformFile::LinkWithoutReplacing(dir.File("new"), dir.File("Client.db")));
    EXPECT_EQ(dir.Read("Client.db"), "ours");
}

} // namespace
