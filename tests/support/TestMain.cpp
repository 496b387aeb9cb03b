// The main() of every test program. It sets the environment here rather than through CTest, so that
// test discovery, a test run by hand and the programs a test starts all see the same one.
#include <gtest/gtest.h>

#include "support/Environment.h"

int main(int argc, char** argv)
{
#ifndef _WIN32
    // The code page of files and the log must not depend on the machine's locale. (On Windows it
    // is the system's ANSI code page, which the programs a test starts share with it.)
    SetEnvironment("LC_ALL", "C.UTF-8");
#endif
    // Window tests need no display.
    SetEnvironmentDefault("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
