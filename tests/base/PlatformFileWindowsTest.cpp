#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include <windows.h>
#undef ReplaceFile

#include "base/PlatformFile.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

/// Holds a file open as an antivirus or an indexer does: sharing nothing, not even its deletion.
class THeldFile {
public:
    explicit THeldFile(const std::string& path)
        : Handle_(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))
    {
    }
    ~THeldFile() { Release(); }
    THeldFile(const THeldFile&) = delete;
    THeldFile& operator=(const THeldFile&) = delete;

    bool IsHeld() const { return Handle_ != INVALID_HANDLE_VALUE; }
    void Release()
    {
        if (IsHeld())
            CloseHandle(std::exchange(Handle_, INVALID_HANDLE_VALUE));
    }

private:
    HANDLE Handle_;
};

size_t EntriesIn(const TempDir& dir)
{
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()));
}

// A file held for a moment is replaced once it is let go; one held for good is left as it was,
// with no temporary file beside it, and the caller is told.
TEST(PlatformFileWindows, AReplaceWaitsForAFileHeldForAMoment)
{
    const TempDir dir;
    dir.Write("Option.ini", "old");
    THeldFile held(dir.File("Option.ini"));
    ASSERT_TRUE(held.IsHeld());
    std::jthread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        held.Release();
    });
    EXPECT_FALSE(PlatformFile::ReplaceFile(dir.File("Option.ini"), "new"));
    EXPECT_EQ(dir.Read("Option.ini"), "new");
    EXPECT_EQ(EntriesIn(dir), 1u);

    THeldFile forGood(dir.File("Option.ini"));
    ASSERT_TRUE(forGood.IsHeld());
    const TFileError error = PlatformFile::ReplaceFile(dir.File("Option.ini"), "newer");
    EXPECT_TRUE(error);
    forGood.Release();
    EXPECT_EQ(dir.Read("Option.ini"), "new");
    EXPECT_EQ(EntriesIn(dir), 1u);
}

// A file marked read-only is one this program may not write: never replaced behind its back.
TEST(PlatformFileWindows, AReadOnlyFileIsNotReplaced)
{
    const TempDir dir;
    dir.Write("Option.ini", "old");
    ASSERT_TRUE(SetFileAttributesA(dir.File("Option.ini").c_str(), FILE_ATTRIBUTE_READONLY));
    const TFileError error = PlatformFile::ReplaceFile(dir.File("Option.ini"), "new");
    SetFileAttributesA(dir.File("Option.ini").c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(error.Code, std::errc::permission_denied);
    EXPECT_EQ(dir.Read("Option.ini"), "old");
    EXPECT_EQ(EntriesIn(dir), 1u);
}

// The log's lock: a second holder is refused at once, while the file stays readable and the holder
// keeps appending; closing it lets the next one take the lock.
TEST(PlatformFileWindows, ALockedFileRefusesASecondHolderAtOnceAndStaysReadable)
{
    const TempDir dir;
    const std::string log = dir.File("20270102.LOG");
    TPlatformFile first;
    ASSERT_FALSE(TPlatformFile::Open(log, TPlatformFile::TUse::Append, first));
    ASSERT_FALSE(first.TryLockExclusive());
    ASSERT_FALSE(first.AppendWhole("line 1\r\n"));

    TPlatformFile second;
    ASSERT_FALSE(TPlatformFile::Open(log, TPlatformFile::TUse::Append, second));
    EXPECT_EQ(second.TryLockExclusive().Code, std::errc::operation_would_block);

    ASSERT_FALSE(first.AppendWhole("line 2\r\n"));
    ASSERT_FALSE(first.SyncData());
    const TFileBytes read = PlatformFile::ReadRegularFile(log, 1024);
    EXPECT_EQ(read.Status, TFileBytes::TStatus::Read);
    EXPECT_EQ(read.Bytes, "line 1\r\nline 2\r\n");

    first = TPlatformFile();
    EXPECT_FALSE(second.TryLockExclusive());
}

// Appending goes to the end even after another writer lengthened the file.
TEST(PlatformFileWindows, AppendingWritesAtTheEndWhoeverWroteLast)
{
    const TempDir dir;
    const std::string log = dir.File("a.LOG");
    TPlatformFile one;
    TPlatformFile two;
    ASSERT_FALSE(TPlatformFile::Open(log, TPlatformFile::TUse::Append, one));
    ASSERT_FALSE(TPlatformFile::Open(log, TPlatformFile::TUse::Append, two));
    ASSERT_FALSE(one.AppendWhole("a"));
    ASSERT_FALSE(two.AppendWhole("bb"));
    ASSERT_FALSE(one.AppendWhole("c"));
    EXPECT_EQ(dir.Read("a.LOG"), "abbc");
}

// A read-only handle's data can be synced too: the record store's files are synced that way.
TEST(PlatformFileWindows, AFileOpenForReadingIsSynced)
{
    const TempDir dir;
    dir.Write("Client.db", "pages");
    TPlatformFile file;
    ASSERT_FALSE(TPlatformFile::Open(dir.File("Client.db"), TPlatformFile::TUse::Read, file));
    EXPECT_FALSE(file.SyncData());
}

TEST(PlatformFileWindows, LinkingNeverReplacesAFileAndTwoNamesAreOneFile)
{
    const TempDir dir;
    dir.Write("new", "ours");
    dir.Write("Client.db", "theirs");
    EXPECT_EQ(PlatformFile::LinkWithoutReplacing(dir.File("new"), dir.File("Client.db")).Code, std::errc::file_exists);
    EXPECT_EQ(dir.Read("Client.db"), "theirs");

    ASSERT_FALSE(PlatformFile::LinkWithoutReplacing(dir.File("new"), dir.File("other.db")));
    EXPECT_EQ(dir.Read("other.db"), "ours");
    TFileIdentity linked;
    TFileIdentity original;
    TFileIdentity another;
    ASSERT_FALSE(PlatformFile::IdentityOf(dir.File("other.db"), linked));
    ASSERT_FALSE(PlatformFile::IdentityOf(dir.File("new"), original));
    ASSERT_FALSE(PlatformFile::IdentityOf(dir.File("Client.db"), another));
    EXPECT_EQ(linked, original);
    EXPECT_NE(linked, another);
    EXPECT_EQ(PlatformFile::IdentityOf(dir.File("missing"), another).Code, std::errc::no_such_file_or_directory);
}

TEST(PlatformFileWindows, WhatAPathNamesIsTold)
{
    const TempDir dir;
    fs::create_directory(dir.File("folder"));
    EXPECT_EQ(PlatformFile::ReadRegularFile(dir.File("folder"), 10).Status, TFileBytes::TStatus::Folder);
    EXPECT_EQ(PlatformFile::ReadRegularFile(dir.File("none"), 10).Status, TFileBytes::TStatus::Missing);
    EXPECT_EQ(PlatformFile::ReadRegularFile(dir.File("none/x.ini"), 10).Status, TFileBytes::TStatus::Missing);
    EXPECT_EQ(PlatformFile::ReadRegularFile("NUL", 10).Status, TFileBytes::TStatus::NotRegular);
    dir.Write("big", std::string(11, 'x'));
    EXPECT_EQ(PlatformFile::ReadRegularFile(dir.File("big"), 10).Status, TFileBytes::TStatus::TooLarge);
}

TEST(PlatformFileWindows, TheFolderOfAWindowsPath)
{
    const struct {
        const char* path;
        const char* folder;
    } cases[] = {
        {"C:\\lockgate\\Option.ini", "C:\\lockgate"},
        {"C:\\Option.ini", "C:\\"},
        {"C:/lockgate/Db/EncodeMsg.ini", "C:/lockgate/Db"},
        {"\\Option.ini", "\\"},
        {"Option.ini", "."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlatformFile::FolderOf(c.path), c.folder) << c.path;
}

} // namespace
