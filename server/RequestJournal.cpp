#include "server/RequestJournal.h"

#include <algorithm>
#include <cmath>

namespace {

int64_t DayOf(TDateTime time)
{
    return static_cast<int64_t>(std::floor(time));
}

/// Types come from what peers send: beyond this many distinct counters, new ones count as "other".
constexpr size_t MaxCounters = 64;
/// A type longer than this is no type we know.
constexpr size_t MaxTypeLength = 40;

} // namespace

void TRequestJournal::Record(TJournalEntry entry)
{
    TRequestNote& note = entry.Note;
    if (note.Type.empty())
        note.Type = "unknown";
    else if (note.Type.size() > MaxTypeLength)
        note.Type = "other";
    if (note.Result.empty())
        note.Result = "none";
    std::lock_guard lock(Mutex_);
    const int64_t day = DayOf(entry.Time);
    if (day != Day_) {
        Day_ = day;
        DayCount_ = 0;
    }
    ++DayCount_;
    std::pair<std::string, std::string> counter{note.Type, note.Result};
    if (Totals_.size() >= MaxCounters && !Totals_.contains(counter))
        counter.first = "other";
    ++Totals_[counter];
    const auto bucket = std::lower_bound(Bounds.begin(), Bounds.end(), entry.Seconds) - Bounds.begin();
    ++Timing_.Buckets[static_cast<size_t>(bucket)];
    Timing_.Sum += entry.Seconds;
    ++Timing_.Count;
    Recent_.push_front(std::move(entry));
    if (Recent_.size() > RecentCount)
        Recent_.pop_back();
}

std::vector<TJournalEntry> TRequestJournal::Recent() const
{
    std::lock_guard lock(Mutex_);
    return {Recent_.begin(), Recent_.end()};
}

uint64_t TRequestJournal::CountOnDay(TDateTime now) const
{
    std::lock_guard lock(Mutex_);
    return DayOf(now) == Day_ ? DayCount_ : 0;
}

std::map<std::pair<std::string, std::string>, uint64_t> TRequestJournal::Totals() const
{
    std::lock_guard lock(Mutex_);
    return Totals_;
}

TRequestJournal::TTiming TRequestJournal::Timing() const
{
    std::lock_guard lock(Mutex_);
    return Timing_;
}
