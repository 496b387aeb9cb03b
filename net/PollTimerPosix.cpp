// The poller's timer on Linux: a timerfd.
#include "net/PollTimer.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <sys/timerfd.h>
#include <system_error>
#include <unistd.h>

#include "base/Descriptor.h"

struct TPollTimer::TState {
    TDescriptor Timer{::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK)};
};

TPollTimer::TPollTimer() : State_(std::make_unique<TState>())
{
    if (State_->Timer.Fd() < 0)
        throw std::system_error(errno, std::generic_category(), "timerfd_create");
}

TPollTimer::~TPollTimer() = default;

void TPollTimer::Arm(std::chrono::nanoseconds wait)
{
    // At least a nanosecond: all zero would disarm it.
    const long long nanoseconds = std::max<long long>(wait.count(), 1);
    itimerspec due{};
    due.it_value.tv_sec = static_cast<time_t>(nanoseconds / 1000000000);
    due.it_value.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
    ::timerfd_settime(Fd(), 0, &due, nullptr);
}

void TPollTimer::Clear()
{
    uint64_t expirations = 0;
    (void)!::read(Fd(), &expirations, sizeof expirations);
}

int TPollTimer::Fd() const
{
    return State_->Timer.Fd();
}
