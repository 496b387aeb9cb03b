// Stopping the processes of a test's PostgreSQL cluster, as a server that hangs: POSIX signals.
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>

#include "support/PostgresDatabase.h"

pid_t PostgresDatabase::Postmaster()
{
    // /proc/PID/stat: "pid (name) state ppid ...", and the name may hold blanks.
    std::ifstream stat("/proc/" + Scalar("select pg_backend_pid()") + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t name = text.rfind(')');
    if (name == std::string::npos) {
        ADD_FAILURE() << "cannot read the server process's parent";
        return -1;
    }
    char state = 0;
    pid_t parent = -1;
    std::istringstream(text.substr(name + 1)) >> state >> parent;
    return parent;
}

namespace {

// Only a process of its own: kill() takes 0 and -1 for every process of the group, or of the machine.
std::vector<pid_t> SingleProcesses(std::vector<pid_t> pids)
{
    std::erase_if(pids, [](pid_t pid) {
        if (pid > 0)
            return false;
        ADD_FAILURE() << "no process to stop: " << pid;
        return true;
    });
    return pids;
}

} // namespace

FrozenProcesses::FrozenProcesses(std::vector<pid_t> pids, std::chrono::seconds limit)
    : Pids_(SingleProcesses(std::move(pids)))
{
    for (const pid_t pid : Pids_)
        EXPECT_EQ(::kill(pid, SIGSTOP), 0) << pid;
    Thawer_ = std::thread([this, limit] {
        std::unique_lock lock(Lock_);
        if (!Ended_.wait_for(lock, limit, [this] { return Ending_; }))
            ADD_FAILURE() << "the server stayed stopped for " << limit.count() << " s: let go";
        for (const pid_t pid : Pids_)
            ::kill(pid, SIGCONT);
    });
}

FrozenProcesses::~FrozenProcesses()
{
    {
        const std::lock_guard lock(Lock_);
        Ending_ = true;
    }
    Ended_.notify_all();
    Thawer_.join();
}
