#include "base/Process.h"

#include <csignal>
#include <filesystem>
#include <system_error>
#include <utility>

#include <pthread.h>
#include <sys/resource.h>

namespace {

// Blocks the signals meant for the process on this thread while it lives, so that a thread started
// meanwhile, which starts with this thread's mask, never takes one. The signals of a fault stay
// open.
class TProcessSignalsBlocked {
public:
    TProcessSignalsBlocked()
    {
        sigset_t blocked;
        sigfillset(&blocked);
        for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS})
            sigdelset(&blocked, fault);
        pthread_sigmask(SIG_BLOCK, &blocked, &Saved_);
    }
    ~TProcessSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &Saved_, nullptr); }
    TProcessSignalsBlocked(const TProcessSignalsBlocked&) = delete;
    TProcessSignalsBlocked& operator=(const TProcessSignalsBlocked&) = delete;

private:
    sigset_t Saved_;
};

} // namespace

std::thread Process::StartThreadWithoutStopSignals(std::function<void()> body)
{
    const TProcessSignalsBlocked inherited;
    return std::thread(std::move(body));
}

void Process::RaiseOpenFileLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

std::optional<size_t> Process::OpenFileLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    return static_cast<size_t>(limit.rlim_cur);
}

std::optional<std::string> Process::ExecutablePath()
{
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::nullopt;
    return exe.string();
}
