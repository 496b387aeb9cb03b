#pragma once

// What the Windows poller and timer share: a timer there is no socket, so a poller works out its
// wait from its timers' due times, and a timer armed or cleared wakes the pollers that report it.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "net/PollTimer.h"

/// What a change made elsewhere must reach: the threads waiting in one poller.
class TPollWaiters {
public:
    virtual ~TPollWaiters() = default;
    /// Ends their waits, so that each works its wait out again.
    virtual void Changed() = 0;
};

/// A timer's due time, shared by the timer and the pollers that report it.
class TTimerDue {
public:
    using TClock = std::chrono::steady_clock;

    /// Due at `when` (none: not due); wakes the pollers that report it.
    void Set(std::optional<TClock::time_point> when);
    std::optional<TClock::time_point> When();
    /// Wakes `poller` at each Set from now on, while it lasts.
    void ReportedBy(std::weak_ptr<TPollWaiters> poller);

private:
    std::mutex Mutex_;
    std::optional<TClock::time_point> When_;
    std::vector<std::weak_ptr<TPollWaiters>> Pollers_;
};

struct TPollTimer::TState {
    /// The pollers keep it past the timer; one that only pollers hold belongs to no timer.
    const std::shared_ptr<TTimerDue> Due = std::make_shared<TTimerDue>();
};
