#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "RecordStoreFixture.h"
#include "base/Log.h"

namespace {

// Writes each line down a pipe: how a child process tells the test what it logged.
class PipeLog : public TLog {
public:
    explicit PipeLog(int fd) : Fd_(fd) {}
    void WriteLine(std::string_view message) override
    {
        const std::string line = std::string(message) + "\n";
        if (::write(Fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            _exit(2);
    }

private:
    const int Fd_;
};

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    for (size_t pos = 0, end; (end = text.find('\n', pos)) != std::string::npos; pos = end + 1)
        lines.push_back(text.substr(pos, end - pos));
    return lines;
}

// Windows allows neither '"' nor '?' in a name.
TEST_F(RecordManagerTest, PathWithCharactersWindowsForbidsIsTakenLiterally)
{
    ExpectAStoreInFolder("a b\"c'd#e?f=g%41h 数据");
}

TEST_F(RecordManagerTest, DatabaseThatCannotBeWrittenIsReadInItsOwnJournalMode)
{
    struct Case {
        const char* name;
        mode_t folderMode;
        mode_t fileMode;
    };
    const Case cases[] = {{"read-only file", 0777, 0444}, {"read-only folder", 0755, 0666}};
    ASSERT_EQ(::chmod(Dir.Path().c_str(), 0755), 0); // the child must get to the cases' folders
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = Dir.File(c.name);
        const std::string file = folder + "/Client.db";
        std::filesystem::create_directory(folder);
        CreateDatabase(file);
        SqliteFile(file).Exec("pragma journal_mode=delete; insert into T_Room values ('0101', '2009-03-01 10:00:00')");
        ASSERT_EQ(::chmod(file.c_str(), c.fileMode), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);

        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            const auto log = std::make_shared<PipeLog>(fds[1]);
            // Root may write whatever the permissions say: run as nobody.
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
                log->WriteLine("cannot leave root");
                _exit(1);
            }
            TDoorlockRecordManager store(log);
            store.OpenDatabase(file);
            log->WriteLine("read " + FormatDateTime(store.GetLastCheckInTime("0101")));
            store.SetLastCheckInTime("0101", Time("2009-03-05 08:00:00"));
            _exit(0);
        }
        ::close(fds[1]);
        std::string text;
        char buffer[512];
        for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, n);
        ::close(fds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;

        const auto lines = SplitLines(text);
        ASSERT_EQ(lines.size(), 3u) << text;
        EXPECT_EQ(lines[0].rfind("无法将数据库 " + file + " 切换到预写日志模式: ", 0), 0u) << lines[0];
        EXPECT_EQ(lines[1], "read 2009-03-01 10:00:00");
        EXPECT_EQ(lines[2].rfind("无法更新房间0101的入住时间: ", 0), 0u) << lines[2];
        for (size_t i : {0, 2})
            EXPECT_NE(lines[i].find("readonly"), std::string::npos) << lines[i];
        EXPECT_FALSE(std::filesystem::exists(file + "-wal"));
        EXPECT_EQ(SqliteFile(file).Query("select LastCheckInTime from T_Room"), std::vector<Row>{{"2009-03-01 10:00:00"}});
    }
}

TEST_P(StoreTest, RecordSurvivesTheProcessBeingKilledRightAfterAdding)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TDoorlockRecordManager store(Log);
        Open(store);
        AddRecord(store, "0101");
        raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    EXPECT_EQ(Raw->Query("select RoomNo, GuestName from T_IssueCardRecord"),
              (std::vector<Row>{{"0101", "张三"}}));
    EXPECT_FALSE(Dir.Exists("test.LOG")); // no failure logged
}

TEST_F(RecordManagerTest, ServerThatNeverAnswersFailsEachOperationWithinTheTimeout)
{
    // A listener whose backlog takes the connection and never says a word.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const TDatabaseSetting setting{"postgresql://host=127.0.0.1 port=" + std::to_string(ntohs(address.sin_port))
                                       + " dbname=lockgate user=desk1 connect_timeout=600",
                                   2};

    TDoorlockRecordManager store(Log);
    auto took = [](const std::function<void()>& operation) {
        const auto start = std::chrono::steady_clock::now();
        operation();
        return std::chrono::steady_clock::now() - start;
    };
    EXPECT_GE(took([&] { store.OpenDatabase(Dir.File("unused.db"), setting); }), std::chrono::milliseconds(1500));
    // Right after, the server is given a rest: the operations of the request fail at once.
    EXPECT_LT(took([&] { EXPECT_EQ(store.GetLastCheckInTime("0101"), 0); }), std::chrono::seconds(1));
    std::this_thread::sleep_for(std::chrono::seconds(setting.TimeoutSeconds));
    const auto again = took([&] { EXPECT_EQ(store.GetLastCheckInTime("0101"), 0); }); // connects again, as long
    EXPECT_GE(again, std::chrono::milliseconds(1500));
    EXPECT_LT(again, std::chrono::seconds(5));
    ::close(listener);
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("无法打开数据库 " + setting.Connect + ": ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "无法读取房间0101的入住时间: 数据库服务器刚才没有应答，暂不连接");
    EXPECT_EQ(lines[2].rfind("无法读取房间0101的入住时间: ", 0), 0u) << lines[2];
}

} // namespace
