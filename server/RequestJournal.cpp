#include "server/RequestJournal.h"

#include <algorithm>
#include <cmath>

namespace {

int64_t DayOf(TDateTime time)
{
    return static_cast<int64_t>(std::floor(time));
}

/// Types come from what peers send: beyond this many series, new types count as "other".
constexpr size_t MaxSeries = 64;
/// A type longer than this is no type we know.
constexpr size_t MaxTypeLength = 40;

} // namespace

const char* SourceName(TRequestSource source)
{
    switch (source) {
    case TRequestSource::Xml:
        return "xml";
    case TRequestSource::Fias:
        return "fias";
    case TRequestSource::RoomKeys:
        return "roomkeys";
    case TRequestSource::Console:
        return "console";
    case TRequestSource::Window:
        return "window";
    }
    return "unknown";
}

bool Succeeded(std::string_view resultCode)
{
    return resultCode == "200" || resultCode == "OK";
}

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
    TSeriesKey key{note.Source, note.Type};
    if (Series_.size() >= MaxSeries && !Series_.contains(key))
        key.Type = "other";
    TSeries& series = Series_[key];
    ++series.Results[note.Result];
    const auto bucket = std::lower_bound(Bounds.begin(), Bounds.end(), entry.Seconds) - Bounds.begin();
    ++series.Buckets[static_cast<size_t>(bucket)];
    series.Sum += entry.Seconds;
    ++series.Count;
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

std::map<TRequestJournal::TSeriesKey, TRequestJournal::TSeries> TRequestJournal::Series() const
{
    std::lock_guard lock(Mutex_);
    return Series_;
}
