#include "roomkeys/RequestReplay.h"

TRequestReplay::TRequestReplay(TSteadyClock now) : Now_(std::move(now)) {}

TRequestReplay::TClaim TRequestReplay::Claim(std::string_view id, std::chrono::milliseconds bound)
{
    const TSecretDigest key = DigestOf(id);
    std::unique_lock lock(Mutex_);
    DropOld(Now_());
    const auto found = Entries_.find(key);
    if (found == Entries_.end()) {
        Entries_.emplace(key, TEntry{std::nullopt, Now_()});
        return {true, std::nullopt};
    }
    // The first is still on its way: its answer is the one to give, once it comes.
    Answered_.wait_for(lock, bound, [this, &key] {
        const auto entry = Entries_.find(key);
        return entry == Entries_.end() || entry->second.Answer;
    });
    const auto entry = Entries_.find(key);
    return {false, entry == Entries_.end() ? std::nullopt : entry->second.Answer};
}

void TRequestReplay::Remember(std::string_view id, std::string answer)
{
    const TSecretDigest key = DigestOf(id);
    const auto now = Now_();
    {
        std::lock_guard lock(Mutex_);
        Entries_[key] = TEntry{std::move(answer), now};
        Order_.emplace_back(now, key);
        while (Order_.size() > MaxKept)
            DropFront();
    }
    Answered_.notify_all();
}

void TRequestReplay::Forget(std::string_view id)
{
    const TSecretDigest key = DigestOf(id);
    {
        std::lock_guard lock(Mutex_);
        Entries_.erase(key);
    }
    Answered_.notify_all();
}

void TRequestReplay::DropOld(std::chrono::steady_clock::time_point now)
{
    while (!Order_.empty() && now - Order_.front().first >= Keep)
        DropFront();
}

void TRequestReplay::DropFront()
{
    const auto entry = Entries_.find(Order_.front().second);
    // Only if it is still that answer: a later claim of the same id may have replaced it.
    if (entry != Entries_.end() && entry->second.Answer && entry->second.Since == Order_.front().first)
        Entries_.erase(entry);
    Order_.pop_front();
}
