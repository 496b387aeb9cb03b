#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "base/PlatformFile.h"
#include "LogFileFixture.h"
#include "store/LogFile.h"

namespace {

TEST_F(LogFileTest, NamedOnceByTheStartDayAndWrittenWithCrLf)
{
    TLogFile log(TLogFile::NameFor(Dir.Path(), Now));
    EXPECT_FALSE(Dir.Exists("20080501.LOG")); // nothing logged, no file

    log.WriteLine("系统初始化成功");
    Now = *ParseDateTime("2008-05-02 00:05:00"); // past midnight: same file
    log.WriteLine("");
    log.WriteLine("收到消息: \r\n<a/>");

    EXPECT_EQ(Dir.Read("20080501.LOG"), "2008-05-01 23:59:00 系统初始化成功\r\n"
                                        "2008-05-02 00:05:00 \r\n"
                                        "2008-05-02 00:05:00 收到消息: \r\n<a/>\r\n");
    // A second start on the same day appends.
    TLogFile(log.FileName()).WriteLine("again");
    EXPECT_NE(Dir.Read("20080501.LOG").find("00:05:00 again\r\n"), std::string::npos);
}

TEST_F(LogFileTest, ConcurrentWritersGiveWholeLines)
{
    Clock::SetForTesting(nullptr);
    TLogFile log(Dir.File("x.LOG"));
    const std::string a(3000, 'a');
    const std::string b(3000, 'b');
    auto writer = [&log](const std::string& text) {
        for (int i = 0; i < 200; ++i)
            log.WriteLine(text);
    };
    std::thread first(writer, a);
    std::thread second(writer, b);
    first.join();
    second.join();

    const std::string text = Dir.Read("x.LOG");
    size_t lines = 0;
    for (size_t pos = 0; pos < text.size(); ++lines) {
        const size_t end = text.find("\r\n", pos);
        ASSERT_NE(end, std::string::npos);
        const std::string message = text.substr(pos + 20, end - pos - 20);
        EXPECT_TRUE(message == a || message == b);
        pos = end + 2;
    }
    EXPECT_EQ(lines, 400u);
}

TEST_F(LogFileTest, FileHeldElsewhereLosesEntriesSilently)
{
    TLogFile log(Dir.File("held.LOG"));
    log.WriteLine("before");
    {
        TPlatformFile other;
        ASSERT_FALSE(TPlatformFile::Open(Dir.File("held.LOG"), TPlatformFile::TUse::Append, other));
        ASSERT_FALSE(other.TryLockExclusive());
        log.WriteLine("lost");
    }
    log.WriteLine("after");
    EXPECT_EQ(Dir.Read("held.LOG"), "2008-05-01 23:59:00 before\r\n2008-05-01 23:59:00 after\r\n");
}

// Told once when entries start to be lost and once when they are written again, never per entry.
TEST_F(LogFileTest, TroubleIsReportedOncePerChange)
{
    std::vector<std::string> reports;
    TLogFile log(Dir.File("later/x.LOG"), [&](const std::string& fileName, const std::string& trouble) {
        EXPECT_EQ(fileName, Dir.File("later/x.LOG"));
        reports.push_back(trouble);
    });
    log.WriteLine("lost");
    log.WriteLine("lost too");
    std::filesystem::create_directory(Dir.File("later"));
    log.WriteLine("kept");
    log.WriteLine("kept too");
    EXPECT_EQ(reports, (std::vector<std::string>{"No such file or directory", ""}));
    EXPECT_EQ(Dir.Read("later/x.LOG"), "2008-05-01 23:59:00 kept\r\n2008-05-01 23:59:00 kept too\r\n");
}

// The log is often on the disk that lost the records: each entry about lost records the log cannot
// take goes to the loss report instead, numbered from the moment entries started to be lost.
TEST_F(LogFileTest, LostRecordEntriesTheLogCannotTakeGoToTheLossReport)
{
    std::vector<std::string> reported;
    TLogFile log(Dir.File("later/x.LOG"), {}, [&](uint64_t count, std::string_view entry) {
        reported.push_back(std::to_string(count) + " " + std::string(entry));
    });
    log.WriteLine("lost, and no record with it");
    log.WriteRecordLoss("room 0101");
    log.WriteRecordLoss("room 0102");
    std::filesystem::create_directory(Dir.File("later"));
    log.WriteRecordLoss("room 0103");
    EXPECT_EQ(Dir.Read("later/x.LOG"), "2008-05-01 23:59:00 room 0103\r\n");
    std::filesystem::remove_all(Dir.File("later"));
    log.WriteRecordLoss("room 0104");
    EXPECT_EQ(reported, (std::vector<std::string>{"1 room 0101", "2 room 0102", "1 room 0104"}));
}

} // namespace
