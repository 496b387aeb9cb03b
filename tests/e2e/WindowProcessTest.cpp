// The programs with a window, run as an operator's desktop would run them (on the offscreen platform).
#include <gtest/gtest.h>

#include <csignal>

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
