// The programs with a window, run as an operator's desktop would run them (on the offscreen platform).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>
#include <thread>

#include "ServerFolder.h"
#include "support/ServerProcess.h"
#include "support/TcpClient.h"

namespace {

const std::vector<std::string> Offscreen{"QT_QPA_PLATFORM=offscreen"};

// The window's close asks for the password; a stop from the system has nobody to type it.
TEST(Window, StopSignalsCloseTheWindowCleanly)
{
    for (int signal : {SIGTERM, SIGINT}) {
        ServerFolder folder;
        // Without --headless: the window runs the listener.
        ServerProcess window("lockgate", {"--dir", folder.Dir.Path()}, folder.Dir.Path(),
                             {"QT_QPA_PLATFORM=offscreen", "HOTELLOCK_SIM_FILE=" + folder.Dir.File("EncoderSim.ini")});
        ASSERT_TRUE(window.WaitUntilListening(folder.Port)) << window.Stderr();
        EXPECT_EQ(Exchange(folder.Port, "<Request type=\"ReadCard\"/>").value_or("").find("<DoorResponse>"), 0u);
        EXPECT_EQ(window.Stop(signal), 0) << signal;
        EXPECT_THROW(TcpClient{folder.Port}, std::runtime_error) << "still listening after the stop";
    }
}

// A stop from the system while a request is stuck in the encoder: the window ends within the
// listener's wait as the headless run does, its error on standard error, with nobody there to
// dismiss a box.
TEST(Window, AStopWithARequestStuckInTheEncoderEndsWithinTheWait)
{
    ServerFolder folder;
    ServerProcess window("lockgate", {"--dir", folder.Dir.Path()}, folder.Dir.Path(),
                         {"QT_QPA_PLATFORM=offscreen", "HOTELLOCK_SIM_FILE=" + folder.Dir.File("EncoderSim.ini")});
    ASSERT_TRUE(window.WaitUntilListening(folder.Port)) << window.Stderr();
    folder.ScriptEncoder("Opened=1\r\nDelayMs=60000\r\n");
    std::future<std::optional<std::string>> stuck =
        std::async(std::launch::async, [&folder] { return Exchange(folder.Port, "<Request type=\"ReadCard\"/>"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto stopped = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(window.Pid(), SIGTERM), 0);
    EXPECT_EQ(window.Wait(5000 + 1000), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::milliseconds(5000 + 1000));
    EXPECT_NE(window.Stderr().find("Terminate Thread Timeout"), std::string::npos) << window.Stderr();
    stuck.wait();
}

TEST(Lockdemo, HelpAndBadArguments)
{
    TempDir dir;
    ServerProcess help("lockdemo", {"--help"}, dir.Path());
    EXPECT_EQ(help.Wait(), 0);
    EXPECT_EQ(help.Stdout().rfind("Usage: lockdemo", 0), 0u) << help.Stdout();

    ServerProcess bad("lockdemo", {"--verbose"}, dir.Path(), Offscreen);
    EXPECT_EQ(bad.Wait(), 2);
    EXPECT_NE(bad.Stderr().find("lockdemo: unknown argument '--verbose'\n\nUsage: lockdemo"), std::string::npos)
        << bad.Stderr();
    EXPECT_EQ(bad.Stdout(), "");
}

} // namespace
