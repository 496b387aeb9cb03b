#include "app/StopSignals.h"

#include <csignal>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

sigset_t Set()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

} // namespace

namespace StopSignals {

void Block()
{
    const sigset_t signals = Set();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

std::string Claim(const std::string&)
{
    return {};
}

void Wait()
{
    const sigset_t signals = Set();
    int signal = 0;
    sigwait(&signals, &signal);
}

int OpenDescriptor()
{
    const sigset_t signals = Set();
    return ::signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
}

void Take(int descriptor)
{
    signalfd_siginfo taken{};
    while (::read(descriptor, &taken, sizeof taken) == sizeof taken) {
    }
}

void CloseDescriptor(int descriptor)
{
    ::close(descriptor);
}

} // namespace StopSignals
