#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

/// Makes commits durable in groups, on a thread of its own, and runs what waits for them. The
/// committing thread goes on at once; the commits made while one sync runs are covered together by
/// the next, and while requests are already waiting, syncs begin at most once a millisecond so that
/// their commits join too. Committed() and WhenDurable() may be called from any thread.
class TCommitSync {
public:
    /// `sync` makes durable every commit made before it started; it reports its own failure and
    /// does not throw. While commits are on their way, a sync begins `groupWindow` after the last
    /// one began, not sooner.
    explicit TCommitSync(std::function<void()> sync, std::chrono::milliseconds groupWindow = GroupWindow);
    /// Covers the commits not yet synced with one last sync, runs every waiting action and ends
    /// the thread.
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
    void WhenDurable(std::function<void()> action, const std::function<bool()>& moreComing = {});

    /// Long enough for a request or two beside a disk's sync.
    static constexpr std::chrono::milliseconds GroupWindow{1};

private:
    struct TWaiting {
        uint64_t Commit;
        std::function<void()> Action;
    };

    void Run();
    /// True when the first waiting action's commit is durable. Under Lock_.
    bool ActionReady() const;

    const std::function<void()> Sync_;
    const std::chrono::milliseconds GroupWindow_;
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
    bool Stopping_ = false;
    std::thread Thread_;
};
