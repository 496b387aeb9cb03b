#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "store/CommitSync.h"

namespace {

using namespace std::chrono_literals;

/// Stands in for the disk: notes "sync" for each sync, once the test lets that sync end, and the
/// names of the actions run, in order.
class Journal {
public:
    std::function<void()> Sync()
    {
        return [this] {
            std::unique_lock lock(Lock_);
            ++Started_;
            Changed_.notify_all();
            Changed_.wait(lock, [&] { return Allowed_ >= Started_; });
            Entries_.push_back("sync");
        };
    }
    void AllowSyncs(int count)
    {
        const std::lock_guard lock(Lock_);
        Allowed_ = count;
        Changed_.notify_all();
    }
    int SyncsStarted()
    {
        const std::lock_guard lock(Lock_);
        return Started_;
    }
    void WaitForSyncsStarted(int count)
    {
        std::unique_lock lock(Lock_);
        Changed_.wait_for(lock, 30s, [&] { return Started_ >= count; });
    }
    void Add(const std::string& entry)
    {
        const std::lock_guard lock(Lock_);
        Entries_.push_back(entry);
        Changed_.notify_all();
    }
    /// Waits until `name` has been added; the entries so far.
    std::vector<std::string> WaitFor(const std::string& name)
    {
        std::unique_lock lock(Lock_);
        Changed_.wait_for(lock, 30s, [&] { return std::find(Entries_.begin(), Entries_.end(), name) != Entries_.end(); });
        return Entries_;
    }

private:
    std::mutex Lock_;
    std::condition_variable Changed_;
    std::vector<std::string> Entries_;
    int Started_ = 0;
    int Allowed_ = std::numeric_limits<int>::max();
};

const auto Yes = [] { return true; };
const auto No = [] { return false; };
const auto Unexpected = [](const std::string& reason) { ADD_FAILURE() << "failed: " << reason; };

// Requests already waiting when one is answered commit soon: the next sync waits for them, until
// the last says none is left, or for the window at most.
TEST(CommitSync, CommitsOnTheirWayShareOneSync)
{
    Journal journal;
    {
        TCommitSync sync({journal.Sync(), {}}, Unexpected, 1h);
        journal.AllowSyncs(0);
        sync.Committed();
        journal.WaitForSyncsStarted(1);
        sync.WhenDurable([&] { journal.Add("first"); }, Yes);
        journal.AllowSyncs(2);
        journal.WaitFor("first");
        sync.Committed();
        sync.WhenDurable([&] { journal.Add("second"); }, Yes);
        std::this_thread::sleep_for(50ms); // time enough for a sync that does not wait
        EXPECT_EQ(journal.SyncsStarted(), 1);
        sync.Committed();
        sync.WhenDurable([&] { journal.Add("third"); }, No);
        EXPECT_EQ(journal.WaitFor("third"), (std::vector<std::string>{"sync", "first", "sync", "second", "third"}));
        journal.AllowSyncs(std::numeric_limits<int>::max());
    }
    Journal alone;
    {
        TCommitSync sync({alone.Sync(), {}}, Unexpected, 20ms);
        sync.Committed();
        sync.WhenDurable([&] { alone.Add("nobody came"); }, Yes);
        EXPECT_EQ(alone.WaitFor("nobody came"), (std::vector<std::string>{"sync", "nobody came"}));
    }
}

// After a failed sync the system may report the next one as successful although it dropped what
// the failed one was to write: nothing that waited, or waits later, may run as if it were durable.
// A step that does not return is as good as failed.
TEST(CommitSync, FailedOrStalledDiskStepEndsItAndWhatWaitsNeverRuns)
{
    enum class Step { Sync, Upkeep };
    struct Case {
        const char* name;
        Step failing;
        bool stalls;
        const char* reason;
    };
    const Case cases[] = {
        {"sync fails", Step::Sync, false, "fdatasync Client.db-wal: Input/output error"},
        {"sync stalls", Step::Sync, true, "no answer from the disk after 50 ms"},
        {"upkeep fails", Step::Upkeep, false, "fdatasync Client.db-wal: Input/output error"},
        {"upkeep stalls", Step::Upkeep, true, "no answer from the disk after 50 ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Journal journal;
        std::mutex lock;
        std::condition_variable changed;
        std::vector<std::string> told;
        bool firstWaits = false;
        bool released = false;
        // The failing step, every time it runs: throws, or waits until the test lets it go.
        auto fail = [&] {
            std::unique_lock hold(lock);
            if (!c.stalls)
                throw std::runtime_error("fdatasync Client.db-wal: Input/output error");
            changed.wait(hold, [&] { return released; });
        };
        const TCommitSync::TDiskWork work{
            [&] {
                journal.Add("sync");
                {
                    std::unique_lock hold(lock);
                    changed.wait(hold, [&] { return firstWaits; });
                }
                if (c.failing == Step::Sync)
                    fail();
            },
            [&](bool) {
                journal.Add("upkeep");
                if (c.failing == Step::Upkeep)
                    fail();
            }};
        auto token = std::make_shared<int>();
        const std::weak_ptr<int> held = token;
        {
            TCommitSync sync(work, [&](const std::string& reason) {
                const std::lock_guard hold(lock);
                told.push_back(reason);
                changed.notify_all();
            }, 1ms, 50ms);
            sync.Committed();
            sync.WhenDurable([&journal, token] { journal.Add("first answered"); });
            token.reset();
            {
                std::unique_lock hold(lock);
                firstWaits = true;
                changed.notify_all();
                EXPECT_TRUE(changed.wait_for(hold, 30s, [&] { return !told.empty(); }));
            }
            sync.Committed();
            sync.WhenDurable([&journal] { journal.Add("second answered"); });
            sync.WhenDurable([&journal] { journal.Add("third answered"); });
            {
                const std::lock_guard hold(lock);
                released = true;
                changed.notify_all();
            }
        }
        EXPECT_EQ(told, std::vector<std::string>{c.reason});
        const std::vector<std::string> before = c.failing == Step::Sync ? std::vector<std::string>{"sync"}
                                                                       : std::vector<std::string>{"sync", "first answered", "upkeep"};
        EXPECT_EQ(journal.WaitFor(before.back()), before);
        EXPECT_TRUE(held.expired()) << "an action that will never run is let go";
    }
}

// A write on the committing thread may sync inside the database engine: one that does not return
// ends it as a stalled sync does, and one the owner found failed ends it without a word.
TEST(CommitSync, WriteOnTheCommittingThreadThatStallsOrFailedEndsItToo)
{
    for (const bool stalls : {true, false}) {
        SCOPED_TRACE(stalls ? "stalls" : "failed");
        Journal journal;
        std::promise<std::string> told;
        bool ran = false;
        {
            TCommitSync sync({journal.Sync(), {}}, [&](const std::string& reason) { told.set_value(reason); }, 1ms,
                             50ms);
            if (stalls) {
                const TCommitSync::TWatch write(sync);
                EXPECT_EQ(told.get_future().get(), "no answer from the disk after 50 ms");
            } else {
                sync.Abandon();
            }
            sync.Committed();
            sync.WhenDurable([&] { ran = true; });
        }
        EXPECT_FALSE(ran);
        EXPECT_EQ(journal.SyncsStarted(), 0);
    }
}

// The files are kept small after the answers a sync lets go, never before them, and only after a
// sync: a round that only runs actions has written nothing. Upkeep is told whether commits wait.
TEST(CommitSync, UpkeepFollowsTheAnswersOfEachSync)
{
    Journal journal;
    {
        TCommitSync sync({journal.Sync(), [&](bool idle) { journal.Add(idle ? "upkeep" : "upkeep, commits wait"); }},
                         Unexpected);
        journal.AllowSyncs(0);
        sync.Committed();
        sync.WhenDurable([&] { journal.Add("first"); });
        journal.WaitForSyncsStarted(1);
        sync.WhenDurable([&] { journal.Add("second"); });
        sync.Committed(); // while the sync runs: for the next one
        sync.WhenDurable([&] { journal.Add("third"); });
        journal.AllowSyncs(1);
        journal.WaitFor("upkeep, commits wait");
        journal.AllowSyncs(2);
        journal.WaitFor("upkeep");
        sync.WhenDurable([&] { journal.Add("fourth"); });
    }
    EXPECT_EQ(journal.WaitFor("fourth"), (std::vector<std::string>{"sync", "first", "second", "upkeep, commits wait",
                                                                     "sync", "third", "upkeep", "fourth"}));
}

} // namespace
