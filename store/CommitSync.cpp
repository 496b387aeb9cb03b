#include "store/CommitSync.h"

#include <utility>

TCommitSync::TCommitSync(std::function<void()> sync, std::chrono::milliseconds groupWindow)
    : Sync_(std::move(sync)), GroupWindow_(groupWindow), Thread_([this] { Run(); })
{
}

TCommitSync::~TCommitSync()
{
    {
        const std::lock_guard lock(Lock_);
        Stopping_ = true;
    }
    Wake_.notify_one();
    Thread_.join();
}

void TCommitSync::Committed()
{
    std::unique_lock lock(Lock_);
    ++Committed_;
    // A thread that holds a sync back or syncs looks at the count again by itself: waking it
    // for nothing would cost both threads a switch.
    const bool wake = Idle_;
    lock.unlock();
    if (wake)
        Wake_.notify_one();
}

void TCommitSync::WhenDurable(std::function<void()> action, const std::function<bool()>& moreComing)
{
    std::unique_lock lock(Lock_);
    if (Durable_ == Committed_ && Waiting_.empty() && !RunningActions_) {
        lock.unlock();
        action();
        return;
    }
    Waiting_.push_back({Committed_, std::move(action)});
    // Asked outside the lock: the question may take the caller's own locks.
    lock.unlock();
    const bool more = moreComing && moreComing();
    lock.lock();
    const bool released = !more && HoldUntil_;
    // Counted from the last sync's start: the time that sync took has grouped commits already.
    const auto groupEnd = LastSyncStart_ + GroupWindow_;
    if (!more)
        HoldUntil_.reset();
    else if (!HoldUntil_ && groupEnd > std::chrono::steady_clock::now())
        HoldUntil_ = groupEnd;
    const bool wake = released || Idle_;
    lock.unlock();
    if (wake)
        Wake_.notify_one();
}

bool TCommitSync::ActionReady() const
{
    return !Waiting_.empty() && Waiting_.front().Commit <= Durable_;
}

void TCommitSync::Run()
{
    std::unique_lock lock(Lock_);
    for (;;) {
        Idle_ = true;
        Wake_.wait(lock, [this] { return Stopping_ || Durable_ < Committed_ || ActionReady(); });
        Idle_ = false;
        if (Durable_ < Committed_) {
            if (HoldUntil_)
                Wake_.wait_until(lock, *HoldUntil_, [this] { return Stopping_ || !HoldUntil_; });
            HoldUntil_.reset();
            // Whatever is committed meanwhile waits for the next sync: that is the group.
            const uint64_t covered = Committed_;
            LastSyncStart_ = std::chrono::steady_clock::now();
            lock.unlock();
            Sync_();
            lock.lock();
            // Even after a failed sync (logged by Sync_), as after a failed commit: what waited
            // goes on rather than waiting for ever.
            Durable_ = covered;
        }
        RunningActions_ = true;
        while (ActionReady()) {
            std::function<void()> action = std::move(Waiting_.front().Action);
            Waiting_.pop_front();
            lock.unlock();
            action();
            action = nullptr; // what it holds is let go outside the lock too
            lock.lock();
        }
        RunningActions_ = false;
        if (Stopping_ && Durable_ == Committed_ && Waiting_.empty())
            return;
    }
}
