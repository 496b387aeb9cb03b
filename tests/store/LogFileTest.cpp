#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

#include "base/Clock.h"
#include "store/LogFile.h"
#include "support/TempDir.h"

namespace {

class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override { Clock::SetForTesting([this] { return Now; }); }
    void TearDown() override { Clock::SetForTesting(nullptr); }

    TempDir Dir;
    TDateTime Now = *ParseDateTime("2008-05-01 23:59:00");
};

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
    const int other = ::open(Dir.File("held.LOG").c_str(), O_WRONLY | O_APPEND);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    log.WriteLine("lost");
    ::close(other);
    log.WriteLine("after");
    EXPECT_EQ(Dir.Read("held.LOG"), "2008-05-01 23:59:00 before\r\n2008-05-01 23:59:00 after\r\n");
}

TEST_F(LogFileTest, UnwritableFolderIsSwallowed)
{
    TLogFile log(Dir.File("no-such-folder/x.LOG"));
    log.WriteLine("lost"); // must neither throw nor crash
    EXPECT_FALSE(Dir.Exists("no-such-folder"));
}

} // namespace
