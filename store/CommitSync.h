#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

/// Makes commits durable in groups, on a thread of its own, and runs what waits for them. The
/// committing thread goes on at once; the commits made while one sync runs are covered together by
/// the next, and while requests are already waiting, syncs begin at most once a millisecond so that
/// their commits join too. Committed() and WhenDurable() may be called from any thread.
///
/// Its threads take no signal meant for the process (a stop).
///
/// A sync that fails, or has not returned within the disk limit, ends it: after a failed sync the
/// system may drop the written pages and still report the next sync of the file as successful, so
/// nothing that waits for such a sync may ever run. The owner is told, and decides the rest.
class TCommitSync {
public:
    /// The work done on the disk, on the sync thread. Each step throws std::exception saying what
    /// failed.
    struct TDiskWork {
        /// Makes durable every commit made before it started.
        std::function<void()> Sync;
        /// Keeps the files the commits go to small; run after the actions a sync let go, so that
        /// they do not wait for it. `idle`: no commit waits for the next sync. May be empty.
        std::function<void(bool idle)> Upkeep;
    };
    /// Told once, on the thread that found it, what failed or stopped answering.
    using TFailure = std::function<void(const std::string& reason)>;

    /// While commits are on their way, a sync begins `groupWindow` after the last one began, not
    /// sooner. A step of `work` that has not returned after `diskLimit` counts as failed.
    TCommitSync(TDiskWork work, TFailure failed, std::chrono::milliseconds groupWindow = GroupWindow,
                std::chrono::milliseconds diskLimit = DiskLimit);
    /// Covers the commits not yet synced with one last sync, runs every waiting action and ends
    /// the threads; after a failure, only ends them.
    ~TCommitSync();
    TCommitSync(const TCommitSync&) = delete;
    TCommitSync& operator=(const TCommitSync&) = delete;

    /// Notes one commit, for the next sync to cover.
    void Committed();
    /// Runs `action` once every commit noted before this call is durable: on this thread at once
    /// when all are and no earlier action is still to run, else on the sync thread. Actions run one
    /// at a time, in the order of their calls, and must not throw. When `action` has to wait,
    /// `moreComing` (if given) is asked whether further commits are on their way; while they are,
    /// the next sync waits for them, until the group window since the last sync began is over.
    /// After a failure, `action` is let go without being run.
    void WhenDurable(std::function<void()> action, const std::function<bool()>& moreComing = {});

    /// Watched while it lives: a write made on the committing thread, which may sync inside the
    /// database engine. One that has not ended within the disk limit fails as a sync does.
    class TWatch {
    public:
        explicit TWatch(TCommitSync& sync);
        ~TWatch();
        TWatch(const TWatch&) = delete;
        TWatch& operator=(const TWatch&) = delete;

    private:
        TCommitSync& Sync_;
    };

    /// Ends it as a failed sync does, without telling the owner, who found the failure itself.
    void Abandon();

    /// Long enough for a request or two beside a disk's sync.
    static constexpr std::chrono::milliseconds GroupWindow{1};
    /// A disk that has not finished a sync by then is not going to.
    static constexpr std::chrono::milliseconds DiskLimit{30000};

private:
    struct TWaiting {
        uint64_t Commit;
        std::function<void()> Action;
    };
    /// A step on the disk under way, if any, for the watch: its number and start.
    struct TStep {
        uint64_t Number = 0;
        std::optional<std::chrono::steady_clock::time_point> Start;
        void Begin();
    };

    void Run();
    /// Watches the disk steps: one that has not returned within the limit fails.
    void Watch();
    /// Runs `step` outside the lock; false when it failed, here or by the watch meanwhile.
    bool OnDisk(std::unique_lock<std::mutex>& lock, const std::function<void()>& step);
    /// Ends it for `reason`, once: lets go of the waiting actions unrun and tells the owner.
    void Fail(std::unique_lock<std::mutex>& lock, const std::string& reason);
    /// Marks it failed and hands back the waiting actions, to be let go outside the lock.
    std::deque<TWaiting> MarkFailed();
    /// True when the first waiting action's commit is durable. Under Lock_.
    bool ActionReady() const;

    const TDiskWork Work_;
    const TFailure TellFailure_;
    const std::chrono::milliseconds GroupWindow_;
    const std::chrono::milliseconds DiskLimit_;
    std::mutex Lock_;
    std::condition_variable Wake_;
    /// The number of the last commit noted, and of the last one made durable.
    uint64_t Committed_ = 0;
    uint64_t Durable_ = 0;
    std::deque<TWaiting> Waiting_;
    /// The sync thread is running actions: a new one must wait its turn behind them.
    bool RunningActions_ = false;
    /// The thread waits for a commit to sync or an action to run, and nothing else.
    bool Idle_ = false;
    /// When the last sync began.
    std::chrono::steady_clock::time_point LastSyncStart_;
    /// The next sync waits until then for the commits on their way.
    std::optional<std::chrono::steady_clock::time_point> HoldUntil_;
    /// The sync thread's steps, and the writes watched on the committing thread.
    TStep SyncStep_;
    TStep WriteStep_;
    bool Failed_ = false;
    bool Stopping_ = false;
    /// The sync thread has ended: nothing more to watch.
    bool Ended_ = false;
    std::condition_variable WatchWake_;
    std::thread Thread_;
    std::thread Watcher_;
};
