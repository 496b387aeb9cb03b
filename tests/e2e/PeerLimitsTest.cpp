#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "net/ConnectionBudget.h"
#include "ServerFolder.h"
#include "support/ServerProcess.h"
#include "support/SqliteFile.h"
#include "support/TcpClient.h"

namespace {

using namespace std::chrono_literals;

size_t OpenDescriptors(pid_t pid)
{
    const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(fds),
                                             std::filesystem::directory_iterator()));
}

size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Peers beyond what the open-file limit leaves after the reserve wait in the backlog, so that the
// encoder's state file, the log and the database can still be opened for every request.
TEST(PeerLimits, DescriptorsForTheLogAndTheDatabaseAreNeverAllTakenByPeers)
{
    constexpr unsigned OpenFiles = 256;
    constexpr int Peers = 300;
    ServerFolder folder("UseNativeDoorlockDb=1\r\nSaveDoorlockRecord=1\r\n");
    ServerProcess create("lockgate", {"--create-db", "--dir", folder.Dir.Path()}, folder.Dir.Path());
    ASSERT_EQ(create.Wait(), 0);
    ServerProcess server = folder.Start({}, {}, OpenFiles);
    ASSERT_TRUE(server.WaitUntilListening(folder.Port)) << server.Stderr();

    std::vector<std::unique_ptr<TcpClient>> peers;
    for (int i = 0; i < Peers; ++i)
        peers.push_back(std::make_unique<TcpClient>(folder.Port));
    // Once the server has taken all the idle peers it will, the reserve is still free.
    for (size_t before = 0, now = OpenDescriptors(server.Pid()); now != before; now = OpenDescriptors(server.Pid())) {
        before = now;
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_GE(OpenFiles - OpenDescriptors(server.Pid()), TConnectionBudget::Reserve);

    for (int i = 0; i < Peers; ++i)
        peers[i]->Send(IssueCardRequest(i) + '\0');
    for (int i = 0; i < Peers; ++i) {
        const std::optional<std::string> answer = peers[i]->ReceiveAll();
        ASSERT_TRUE(answer.has_value()) << "peer " << i << " got no answer";
        EXPECT_NE(answer->find("<ResultCode>200</ResultCode>"), std::string::npos) << *answer;
    }
    EXPECT_EQ(server.Stop(SIGTERM), 0);

    SqliteFile records(folder.Dir.File("Client.db"));
    EXPECT_EQ(records.Scalar("select count(*) from T_IssueCardRecord"), std::to_string(Peers));
    EXPECT_EQ(records.Scalar("select count(*) from T_IssueCardRecord where CardNo = '439041101'"),
              std::to_string(Peers));
    const std::string log = folder.Log();
    EXPECT_EQ(Occurrences(log, "<Request type=\"IssueCard\">"), static_cast<size_t>(Peers));
    EXPECT_EQ(Occurrences(log, "发卡成功,卡号为:"), static_cast<size_t>(Peers));
    EXPECT_EQ(Occurrences(log, "完成一次操作"), static_cast<size_t>(Peers));
}

// Under a limit too low to keep the whole reserve, part of what is free still goes to peers.
TEST(PeerLimits, AVeryLowLimitStillServesPeers)
{
    ServerFolder folder;
    ServerProcess server = folder.Start({}, {}, 32);
    ASSERT_TRUE(server.WaitUntilListening(folder.Port)) << server.Stderr();
    const std::optional<std::string> answer = Exchange(folder.Port, "<Request type=\"ReadCard\"/>");
    ASSERT_TRUE(answer.has_value());
    EXPECT_NE(answer->find("<ResultCode>200</ResultCode>"), std::string::npos) << *answer;
    EXPECT_EQ(server.Stop(SIGTERM), 0);
}

// A guest record of megabytes does not fit in the socket's buffers: its answer to a peer that does
// not read is finished while other peers are served, and reaches that peer whole once it reads.
TEST(PeerLimits, APeerThatDoesNotReadHoldsNoOneUp)
{
    ServerFolder folder;
    const std::string address(4 << 20, 'x');
    folder.Dir.Write("PoliceSim.ini", "[Guest]\r\nPresent=1\r\nRoomNo=0301\r\nGenderID=1\r\nAddress=" + address + "\r\n");
    ServerProcess server = folder.Start({"--kind", "police"});
    ASSERT_TRUE(server.WaitUntilListening(folder.Port)) << server.Stderr();

    TcpClient stalled(folder.Port);
    stalled.Send(std::string("<Request/>") + '\0');
    while (folder.Log().find("<Request/>") == std::string::npos)
        std::this_thread::sleep_for(10ms);
    TcpClient other(folder.Port);
    other.Send(std::string("<Request/>") + '\0');
    // Each answer takes a while to make (the record is read from the device's file and logged
    // whole), more so in a sanitizer build: the wait is generous.
    const std::optional<std::string> answer = other.ReceiveAll(30000);
    ASSERT_TRUE(answer.has_value()) << "the other peer was held up";
    EXPECT_NE(answer->find("<Address>" + address + "</Address>"), std::string::npos);
    EXPECT_EQ(stalled.ReceiveAll(), answer);
    EXPECT_EQ(server.Stop(SIGTERM), 0);
}

} // namespace
