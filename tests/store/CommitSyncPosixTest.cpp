#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "store/CommitSync.h"

namespace {

// A stop signal must reach the thread that waits for it: one landing on a store thread, with the
// default action, would end the process at once.
TEST(CommitSync, ItsThreadsTakeNoStopSignal)
{
    const TCommitSync sync({[] {}, {}}, [](const std::string& reason) { ADD_FAILURE() << "failed: " << reason; });
    const std::string self = std::to_string(::gettid());
    int others = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        if (task.path().filename() == self)
            continue;
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line) && !line.starts_with("SigBlk:")) {}
        const unsigned long long blocked = std::stoull(line.substr(line.find_first_not_of(" \t", 7)), nullptr, 16);
        for (const int stop : {SIGTERM, SIGINT})
            EXPECT_TRUE(blocked >> (stop - 1) & 1) << "thread " << task.path().filename() << " takes signal " << stop;
        ++others;
    }
    EXPECT_GT(others, 0);
}

} // namespace
