#include "store/CommitSync.h"

#include <exception>
#include <utility>

#include "base/Process.h"

namespace {

std::string Duration(std::chrono::milliseconds span)
{
    const auto ms = span.count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

} // namespace

TCommitSync::TCommitSync(TDiskWork work, TFailure failed, std::chrono::milliseconds groupWindow,
                         std::chrono::milliseconds diskLimit)
    : Work_(std::move(work)), TellFailure_(std::move(failed)), GroupWindow_(groupWindow), DiskLimit_(diskLimit)
{
    Thread_ = Process::StartThreadWithoutStopSignals([this] { Run(); });
    Watcher_ = Process::StartThreadWithoutStopSignals([this] { Watch(); });
}

TCommitSync::~TCommitSync()
{
    {
        const std::lock_guard lock(Lock_);
        Stopping_ = true;
    }
    Wake_.notify_one();
    Thread_.join();
    {
        const std::lock_guard lock(Lock_);
        Ended_ = true;
    }
    WatchWake_.notify_one();
    Watcher_.join();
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
    if (Failed_) {
        lock.unlock();
        return; // let go unrun, outside the lock
    }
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
        Wake_.wait(lock, [this] { return Stopping_ || Failed_ || Durable_ < Committed_ || ActionReady(); });
        Idle_ = false;
        if (Failed_) {
            // Nothing is made durable any more, and nothing that waits for it runs.
            Wake_.wait(lock, [this] { return Stopping_; });
            return;
        }
        bool synced = false;
        if (Durable_ < Committed_) {
            if (HoldUntil_)
                Wake_.wait_until(lock, *HoldUntil_, [this] { return Stopping_ || !HoldUntil_; });
            HoldUntil_.reset();
            // Whatever is committed meanwhile waits for the next sync: that is the group.
            const uint64_t covered = Committed_;
            LastSyncStart_ = std::chrono::steady_clock::now();
            if (!OnDisk(lock, Work_.Sync))
                continue;
            Durable_ = covered;
            synced = true;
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
        if (synced && Work_.Upkeep
            && !OnDisk(lock, [this, idle = Durable_ == Committed_] { Work_.Upkeep(idle); }))
            continue;
        if (Stopping_ && Durable_ == Committed_ && Waiting_.empty())
            return;
    }
}

void TCommitSync::TStep::Begin()
{
    ++Number;
    Start = std::chrono::steady_clock::now();
}

TCommitSync::TWatch::TWatch(TCommitSync& sync) : Sync_(sync)
{
    const std::lock_guard lock(Sync_.Lock_);
    Sync_.WriteStep_.Begin();
}

TCommitSync::TWatch::~TWatch()
{
    const std::lock_guard lock(Sync_.Lock_);
    Sync_.WriteStep_.Start.reset();
}

bool TCommitSync::OnDisk(std::unique_lock<std::mutex>& lock, const std::function<void()>& step)
{
    SyncStep_.Begin();
    lock.unlock();
    std::optional<std::string> failure;
    try {
        step();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    lock.lock();
    SyncStep_.Start.reset();
    if (failure)
        Fail(lock, *failure);
    return !Failed_;
}

void TCommitSync::Watch()
{
    // Woken only at the end: the step that began first is looked at when its time is up, and
    // with none under way, after as long; so the steps cost no call to wake this thread.
    std::unique_lock lock(Lock_);
    while (!Ended_ && !Failed_) {
        TStep* watched = nullptr;
        for (TStep* step : {&SyncStep_, &WriteStep_})
            if (step->Start && (watched == nullptr || *step->Start < *watched->Start))
                watched = step;
        const uint64_t number = watched != nullptr ? watched->Number : 0;
        const auto due = (watched != nullptr ? *watched->Start : std::chrono::steady_clock::now()) + DiskLimit_;
        if (WatchWake_.wait_until(lock, due, [this] { return Ended_ || Failed_; }))
            return;
        if (watched != nullptr && watched->Start && watched->Number == number)
            Fail(lock, "no answer from the disk after " + Duration(DiskLimit_));
    }
}

std::deque<TCommitSync::TWaiting> TCommitSync::MarkFailed()
{
    Failed_ = true;
    std::deque<TWaiting> unrun;
    unrun.swap(Waiting_);
    return unrun;
}

void TCommitSync::Fail(std::unique_lock<std::mutex>& lock, const std::string& reason)
{
    if (Failed_)
        return;
    std::deque<TWaiting> unrun = MarkFailed();
    lock.unlock();
    Wake_.notify_one();
    WatchWake_.notify_one();
    TellFailure_(reason);
    unrun.clear();
    lock.lock();
}

void TCommitSync::Abandon()
{
    std::unique_lock lock(Lock_);
    std::deque<TWaiting> unrun = MarkFailed();
    lock.unlock();
    Wake_.notify_one();
    WatchWake_.notify_one();
}
