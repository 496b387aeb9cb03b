// The FIAS link's port in server mode over real TCP, on a clock the test moves: PMSs that take the
// link from one another are told once, then counted and told once a minute, and each link holds a
// while before the next connection replaces it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "device/BaseDoorlock.h"
#include "fias/FiasPort.h"
#include "net/BoundedIo.h"
#include "net/TcpConnect.h"
#include "server/InterfaceRun.h"
#include "settings/SysOption.h"
#include "store/LogFile.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;

/// A PMS's end of the link: the types of the records that come, within a bound.
class LinkedPms {
public:
    explicit LinkedPms(uint16_t port)
    {
        std::string why;
        Socket_ = ConnectWithin("127.0.0.1", port, 10s, why);
        EXPECT_TRUE(Socket_.Valid()) << why;
        Name = "127.0.0.1:" + std::to_string(LocalEnd(Socket_.Handle()).Port);
    }

    void Send(const std::string& text) const
    {
        const std::string bytes = '\x02' + text + '\x03';
        EXPECT_EQ(SendAll(Socket_.Handle(), bytes, 10s).State, TIoResult::TState::Moved);
    }

    /// The type of the next record; "closed" when the link closed first, "" when nothing came
    /// within `timeout`.
    std::string Next(std::chrono::milliseconds timeout = 10s)
    {
        for (;;) {
            const size_t start = Received_.find('\x02');
            if (start != std::string::npos && Received_.find('\x03', start) != std::string::npos) {
                const std::string type = Received_.substr(start + 1, 2);
                Received_.erase(0, Received_.find('\x03', start) + 1);
                return type;
            }
            char chunk[4096];
            const TIoResult received = ReceiveWithin(Socket_.Handle(), chunk, timeout);
            if (received.State == TIoResult::TState::Late)
                return "";
            if (received.State != TIoResult::TState::Moved)
                return "closed";
            Received_.append(chunk, received.Bytes);
        }
    }

    std::string Name;

private:
    TSocket Socket_;
    std::string Received_;
};

class FiasPortTest : public ::testing::Test {
protected:
    FiasPortTest()
    {
        auto options = std::make_shared<TSysOption>(Dir.File("Option.ini"));
        options->DoorlockPortNo = 0;
        Context.Options = options;
        Context.Log = std::make_shared<TLogFile>(Dir.File("test.LOG"));
        Context.Device = std::make_shared<TBaseDoorlock>();
        Setting.Fias.Mode = TFiasSetting::TMode::Server; // on a free port, which its line names
    }

    /// The port the link's line names.
    uint16_t LinkPort()
    {
        std::lock_guard lock(Mutex);
        const std::string head = "FIAS 链路在端口 ";
        for (const std::string& line : Lines)
            if (line.starts_with(head))
                return static_cast<uint16_t>(std::stoi(line.substr(head.size())));
        return 0;
    }

    /// The link's lines shown so far, the run's own left out.
    std::vector<std::string> LinkLines()
    {
        std::lock_guard lock(Mutex);
        std::vector<std::string> link;
        for (const std::string& line : Lines)
            if (line.starts_with("FIAS 链路") && !line.starts_with("FIAS 链路在端口"))
                link.push_back(line);
        return link;
    }
    /// Waits until the link has shown `count` lines.
    bool Shown(size_t count)
    {
        for (int i = 0; i < 500 && LinkLines().size() < count; ++i)
            std::this_thread::sleep_for(10ms);
        return LinkLines().size() >= count;
    }
    void Advance(std::chrono::milliseconds by) { Now += by.count(); }

    TempDir Dir;
    std::mutex RequestLock;
    TCardContext Context;
    TServeSetting Setting;
    std::mutex Mutex;
    std::vector<std::string> Lines;
    std::atomic<int64_t> Now{1'000'000};
    TRunOutput Output{[this](const std::string& line) {
                          std::lock_guard lock(Mutex);
                          Lines.push_back(line);
                      },
                      [](const std::string&) {}};
};

TEST_F(FiasPortTest, PmssTakingTheLinkFromEachOtherAreToldOnceAMinuteWithTheirCount)
{
    const auto clock = [this] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(Now.load())); };
    TInterfaceRun run(TInterfaceKind::Doorlock, Context, RequestLock, Output, Setting,
                      {std::make_shared<TFiasPort>(Setting.Fias, clock)});
    ASSERT_TRUE(run.Start());
    const uint16_t port = LinkPort();
    ASSERT_NE(port, 0);
    const std::string replaced = "另一个 PMS 连接取代了它";

    LinkedPms first(port);
    EXPECT_EQ(first.Next(), "LS");
    // The first replacement of a quiet minute is told as it happens.
    LinkedPms second(port);
    EXPECT_EQ(first.Next(), "LE");
    EXPECT_EQ(first.Next(), "closed");
    EXPECT_EQ(second.Next(), "LS");
    ASSERT_TRUE(Shown(3));
    // The next ones wait until the link has held a while, and are counted.
    LinkedPms third(port);
    EXPECT_EQ(second.Next(300ms), "") << "replaced before the link held";
    Advance(TFiasReplacements::Hold);
    EXPECT_EQ(second.Next(), "LE");
    EXPECT_EQ(third.Next(), "LS");
    LinkedPms fourth(port);
    Advance(TFiasReplacements::Hold);
    EXPECT_EQ(third.Next(), "LE");
    EXPECT_EQ(fourth.Next(), "LS");
    // A minute after the last line, one line tells them.
    Advance(TFiasReplacements::Quiet);
    ASSERT_TRUE(Shown(4));
    // One more within that minute is counted, and told when the link ends.
    LinkedPms fifth(port);
    EXPECT_EQ(fourth.Next(), "LE");
    EXPECT_EQ(fifth.Next(), "LS");
    fifth.Send("LE|");
    EXPECT_EQ(fifth.Next(), "closed");
    ASSERT_TRUE(Shown(5));
    EXPECT_TRUE(run.Stop());
    EXPECT_EQ(LinkLines(), (std::vector<std::string>{
                               "FIAS 链路已连接：" + first.Name,
                               "FIAS 链路已断开（" + first.Name + "）：" + replaced,
                               "FIAS 链路已连接：" + second.Name,
                               "FIAS 链路：已连接的 PMS 被另一个 PMS 连接取代（2 次），现已连接：" + fourth.Name,
                               "FIAS 链路已断开（" + fifth.Name + "）：对方结束了链路；此前已连接的 PMS 被另一个 PMS "
                                                                  "连接取代（1 次）",
                           }));
}

} // namespace
