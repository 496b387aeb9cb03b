// The poller's timer on Windows: a due time the pollers read.
#include "net/PollTimer.h"

#include <algorithm>

#include "net/PollTimerDue.h"

void TTimerDue::Set(std::optional<TClock::time_point> when)
{
    std::vector<std::weak_ptr<TPollWaiters>> pollers;
    {
        std::lock_guard lock(Mutex_);
        When_ = when;
        pollers = Pollers_;
    }
    // Outside the lock: a poller reads the due time under its own lock.
    for (const std::weak_ptr<TPollWaiters>& poller : pollers)
        if (const std::shared_ptr<TPollWaiters> alive = poller.lock())
            alive->Changed();
}

std::optional<TTimerDue::TClock::time_point> TTimerDue::When()
{
    std::lock_guard lock(Mutex_);
    return When_;
}

void TTimerDue::ReportedBy(std::weak_ptr<TPollWaiters> poller)
{
    std::lock_guard lock(Mutex_);
    std::erase_if(Pollers_, [](const std::weak_ptr<TPollWaiters>& gone) { return gone.expired(); });
    Pollers_.push_back(std::move(poller));
}

TPollTimer::TPollTimer() : State_(std::make_unique<TState>()) {}

TPollTimer::~TPollTimer() = default;

void TPollTimer::Arm(std::chrono::nanoseconds wait)
{
    const auto after =
        std::chrono::duration_cast<TTimerDue::TClock::duration>(std::max(wait, std::chrono::nanoseconds::zero()));
    State_->Due->Set(TTimerDue::TClock::now() + after);
}

void TPollTimer::Clear()
{
    State_->Due->Set(std::nullopt);
}
