#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/DateTime.h"
#include "cards/MessageHandler.h"

/// One request as the console lists it.
struct TJournalEntry {
    TDateTime Time = 0;
    TRequestNote Note;
    /// How long it was handled, under the request lock.
    double Seconds = 0;
};

/// The requests handled, for the web console: the latest ones, how many today, and the counters
/// and the timing histogram of the metrics. Written on the request lane, read by the console's
/// threads; each call holds a mutex for a few copies only.
class TRequestJournal {
public:
    static constexpr size_t RecentCount = 50;
    /// The histogram's upper bounds in seconds; a last bucket takes the rest.
    static constexpr std::array<double, 11> Bounds{0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};

    struct TTiming {
        std::array<uint64_t, Bounds.size() + 1> Buckets{};
        double Sum = 0;
        uint64_t Count = 0;
    };

    void Record(TJournalEntry entry);

    /// The latest requests, newest first.
    std::vector<TJournalEntry> Recent() const;
    /// How many requests were handled on the local day of `now`.
    uint64_t CountOnDay(TDateTime now) const;
    /// Requests by (type, result).
    std::map<std::pair<std::string, std::string>, uint64_t> Totals() const;
    TTiming Timing() const;

private:
    mutable std::mutex Mutex_;
    std::deque<TJournalEntry> Recent_;
    int64_t Day_ = 0;
    uint64_t DayCount_ = 0;
    std::map<std::pair<std::string, std::string>, uint64_t> Totals_;
    TTiming Timing_;
};
