#include "server/LoginThrottle.h"

TLoginThrottle::TLoginThrottle(TSteadyClock now) : Now_(std::move(now)) {}

bool TLoginThrottle::Begin(const std::string& address)
{
    std::lock_guard lock(Mutex_);
    const auto now = Now_();
    DropEnded(now);
    TCount& count = Counts_.try_emplace(address, TCount{now, 0}).first->second;
    if (count.Failures >= MaxFailures || All_.Failures >= MaxFailuresInAll)
        return false;
    if (All_.Failures == 0)
        All_.Since = now;
    ++count.Failures;
    ++All_.Failures;
    return true;
}

void TLoginThrottle::Succeeded(const std::string& address)
{
    std::lock_guard lock(Mutex_);
    if (const auto found = Counts_.find(address); found != Counts_.end() && found->second.Failures > 0)
        --found->second.Failures;
    if (All_.Failures > 0)
        --All_.Failures;
}

void TLoginThrottle::DropEnded(std::chrono::steady_clock::time_point now)
{
    // Addresses whose minute is over are forgotten: the table holds only this minute's guessers.
    std::erase_if(Counts_, [now](const auto& entry) { return now - entry.second.Since >= Window; });
    if (now - All_.Since >= Window)
        All_.Failures = 0;
}
