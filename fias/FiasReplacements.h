#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>

/// How replacements of the linked PMS by another are told and paced, so that two PMSs taking the
/// link from each other in a loop cannot fill the log: the first of a quiet minute is told as it
/// happens; while more follow, they are counted and told once a minute with their number, and a
/// link holds a few seconds before the next connection may replace it (that PMS waits in the
/// backlog, its records in its connection). Used by the link's thread alone.
class TFiasReplacements {
public:
    using TClock = std::function<std::chrono::steady_clock::time_point()>;
    using TTime = std::chrono::steady_clock::time_point;

    /// At most one line a minute while replacements go on.
    static constexpr std::chrono::minutes Quiet{1};
    /// How long a link holds meanwhile.
    static constexpr std::chrono::seconds Hold{5};

    explicit TFiasReplacements(TClock clock) : Clock_(std::move(clock)) {}

    TTime Now() const { return Clock_(); }
    /// Whether the link made at `linkedAt` is held yet: while replacements go on, for Hold.
    bool Holds(TTime linkedAt) const;
    /// Notes a replacement: true when it is told now, as it happens; else it is counted.
    bool Replaced();
    /// Whether counted replacements wait to be told.
    bool Pending() const { return Counted_ > 0; }
    /// The number to tell in the line of the minute: the replacements counted, once a minute has
    /// passed since the last line; 0 before, and when none was counted.
    size_t Due();
    /// The replacements counted and not told yet, for the line that ends the link to tell.
    size_t TakeAll();

private:
    bool GoingOn(TTime now) const { return Counted_ > 0 || (Told_ && now - *Told_ < Quiet); }

    const TClock Clock_;
    /// When replacements were last told.
    std::optional<TTime> Told_;
    size_t Counted_ = 0;
};
