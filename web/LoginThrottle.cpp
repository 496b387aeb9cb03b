#include "web/LoginThrottle.h"

TLoginThrottle::TLoginThrottle(TConsoleClock now) : Now_(std::move(now)) {}

bool TLoginThrottle::Allows(const std::string& address)
{
    std::lock_guard lock(Mutex_);
    DropEnded(Now_());
    const auto found = Counts_.find(address);
    return found == Counts_.end() || found->second.Failures < MaxFailures;
}

void TLoginThrottle::Failed(const std::string& address)
{
    std::lock_guard lock(Mutex_);
    const auto now = Now_();
    DropEnded(now);
    TCount& count = Counts_.try_emplace(address, TCount{now, 0}).first->second;
    ++count.Failures;
}

void TLoginThrottle::DropEnded(std::chrono::steady_clock::time_point now)
{
    // Addresses whose minute is over are forgotten: the table holds only this minute's guessers.
    std::erase_if(Counts_, [now](const auto& entry) { return now - entry.second.Since >= Window; });
}
