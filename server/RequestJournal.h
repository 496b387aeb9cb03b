#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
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

/// The source's name as the metrics label it: xml, fias, roomkeys, console, window.
const char* SourceName(TRequestSource source);
/// Whether a result code answered says the request succeeded: "200" on the XML port and the
/// console, "OK" on the FIAS link and the room-key API.
bool Succeeded(std::string_view resultCode);

/// The requests handled, for the web console: the latest ones, how many today, and the counters
/// and the timing histograms of the metrics. Written on the request lane, read by the console's
/// threads; each call holds a mutex for a few copies only.
class TRequestJournal {
public:
    static constexpr size_t RecentCount = 50;
    /// The histogram's upper bounds in seconds, from a fast read to a device that hangs; a last
    /// bucket takes the rest.
    static constexpr std::array<double, 17> Bounds{0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                   0.1,    0.25,    0.5,    1,     2.5,    5,     10,   30};

    /// The requests of one type from one source.
    struct TSeriesKey {
        TRequestSource Source = TRequestSource::Xml;
        std::string Type;
        auto operator<=>(const TSeriesKey&) const = default;
    };
    struct TSeries {
        /// How many were answered with each result code.
        std::map<std::string, uint64_t> Results;
        std::array<uint64_t, Bounds.size() + 1> Buckets{};
        double Sum = 0;
        uint64_t Count = 0;
    };

    void Record(TJournalEntry entry);

    /// The latest requests, newest first.
    std::vector<TJournalEntry> Recent() const;
    /// How many requests were handled on the local day of `now`.
    uint64_t CountOnDay(TDateTime now) const;
    /// Every series so far, by source and type.
    std::map<TSeriesKey, TSeries> Series() const;

private:
    mutable std::mutex Mutex_;
    std::deque<TJournalEntry> Recent_;
    int64_t Day_ = 0;
    uint64_t DayCount_ = 0;
    std::map<TSeriesKey, TSeries> Series_;
};
