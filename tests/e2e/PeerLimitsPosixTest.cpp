// The listener under the open-file limit, watched through /proc.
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

} // namespace
