#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "net/ListeningSocket.h"
#include "net/Outbox.h"
#include "net/PeerSocket.h"
#include "store/LogFile.h"
#include "support/LogText.h"
#include "support/TcpClient.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;

/// More than a loopback connection's buffers hold while its peer does not read.
const std::string BigAnswer(8 << 20, 'a');

/// Whether `line` says that an answer to 127.0.0.1 was dropped for `why`, and how many bytes.
bool SaysDropped(const std::string& line, const std::string& why)
{
    const std::string head = "应答未送完, 已断开连接: 127.0.0.1 (" + why + ", ";
    const std::string tail = " 字节未送出)";
    if (!line.starts_with(head) || !line.ends_with(tail) || line.size() == head.size() + tail.size())
        return false;
    return line.find_first_not_of("0123456789", head.size()) == line.size() - tail.size();
}

/// Loopback connections whose server ends have written an answer, as the listener leaves them.
class OutboxTest : public ::testing::Test {
protected:
    struct Connection {
        std::unique_ptr<TcpClient> Client;
        std::shared_ptr<TPeerSocket> Peer;
    };

    Connection Answered(const std::string& answer)
    {
        auto client = std::make_unique<TcpClient>(Port);
        EXPECT_EQ(WaitFor(Listening.Handle(), TPollFor::Reading, 5000), TWaitEnd::Ready);
        auto peer = std::make_shared<TPeerSocket>(std::move(Accept(Listening.Handle()).Socket));
        peer->Write(answer);
        return {std::move(client), std::move(peer)};
    }

    /// The log's lines once it has `count`, or after 10 s.
    std::vector<std::string> WaitForLogLines(size_t count) const
    {
        std::vector<std::string> lines;
        for (int i = 0; i < 500 && (lines = LogFileMessages(Dir.File("test.LOG"))).size() < count; ++i)
            std::this_thread::sleep_for(20ms);
        return lines;
    }

    TSocket Listening = BindListeningSocket(0, "127.0.0.1");
    const uint16_t Port = BoundPort(Listening.Handle());
    TempDir Dir;
    std::shared_ptr<TLogFile> Log = std::make_shared<TLogFile>(Dir.File("test.LOG"));
    TOutbox Outbox{Log, 1000ms};
};

TEST_F(OutboxTest, FinishesAnswersAsPeersReadAndDropsOnlyThoseNotTakenInTime)
{
    Connection reader = Answered(BigAnswer);
    Connection stalled = Answered(BigAnswer);
    Connection leaving = Answered(BigAnswer);
    ASSERT_GT(stalled.Peer->KeptBytes(), 0u) << "the answer fitted in the buffers";
    for (Connection* connection : {&reader, &stalled, &leaving})
        Outbox.Close(std::move(connection->Peer));
    leaving.Client.reset(); // a peer that leaves is no answer dropped by us

    EXPECT_EQ(reader.Client->ReceiveAll(), BigAnswer);
    const std::vector<std::string> logged = WaitForLogLines(1);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(SaysDropped(logged[0], "对方 1 秒内未接收")) << logged[0];
    EXPECT_LT(stalled.Client->ReceiveAll().value_or("").size(), BigAnswer.size());
}

TEST_F(OutboxTest, StopDropsWhatIsUnfinishedAndLaterAnswersThatDoNotFit)
{
    Connection before = Answered(BigAnswer);
    Outbox.Close(std::move(before.Peer));
    Outbox.Stop();
    Connection after = Answered(BigAnswer);
    Outbox.Close(std::move(after.Peer));
    Connection small = Answered("fits");
    Outbox.Close(std::move(small.Peer));

    for (Connection* connection : {&before, &after})
        EXPECT_LT(connection->Client->ReceiveAll().value_or("").size(), BigAnswer.size());
    EXPECT_EQ(small.Client->ReceiveAll(), "fits");
    const std::vector<std::string> logged = WaitForLogLines(2);
    EXPECT_EQ(logged.size(), 2u);
    for (const std::string& line : logged)
        EXPECT_TRUE(SaysDropped(line, "监听已停止")) << line;
}

} // namespace
