#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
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

// Requests already waiting when one is answered commit soon: the next sync waits for them, until
// the last says none is left, or for the window at most.
TEST(CommitSync, CommitsOnTheirWayShareOneSync)
{
    Journal journal;
    {
        TCommitSync sync(journal.Sync(), 1h);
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
        TCommitSync sync(alone.Sync(), 20ms);
        sync.Committed();
        sync.WhenDurable([&] { alone.Add("nobody came"); }, Yes);
        EXPECT_EQ(alone.WaitFor("nobody came"), (std::vector<std::string>{"sync", "nobody came"}));
    }
}

} // namespace
