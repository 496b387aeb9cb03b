#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <thread>

#include "ServerFolder.h"
#include "support/ServerProcess.h"
#include "support/TcpClient.h"

namespace {

using namespace std::chrono_literals;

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
