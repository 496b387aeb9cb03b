#include "server/RequestBudget.h"

void TRequestBudget::Begin(uint64_t key, const TIpAddress& peer)
{
    if (Requests_.try_emplace(key, TRequest{Begun_, 0, peer}).second)
        ByBeginning_.emplace(Begun_++, key);
}

void TRequestBudget::Add(uint64_t key, size_t bytes)
{
    Requests_.at(key).Bytes += bytes;
    Held_ += bytes;
}

void TRequestBudget::Remove(uint64_t key)
{
    const auto request = Requests_.find(key);
    if (request == Requests_.end())
        return;
    Held_ -= request->second.Bytes;
    ByBeginning_.erase(request->second.Began);
    Requests_.erase(request);
}

std::optional<uint64_t> TRequestBudget::OldestWhileOver() const
{
    if (Held_ <= Bytes_ || ByBeginning_.empty())
        return std::nullopt;
    return ByBeginning_.begin()->second;
}
