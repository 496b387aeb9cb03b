#include "web/SessionTable.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include <sodium.h>

std::string RandomHex(size_t bytes)
{
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot start");
    std::vector<unsigned char> random(bytes);
    randombytes_buf(random.data(), random.size());
    std::string hex(bytes * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), random.data(), random.size());
    hex.pop_back();
    return hex;
}

TSessionTable::TSessionTable(TSteadyClock now) : Now_(std::move(now)) {}

TSessionTable::TSession TSessionTable::Create(uint64_t passwordChanges)
{
    TSession session{RandomHex(32), RandomHex(32), passwordChanges};
    std::lock_guard lock(Mutex_);
    const auto now = Now_();
    DropExpired(now);
    if (Sessions_.size() >= MaxSessions) {
        const auto oldest = std::min_element(Sessions_.begin(), Sessions_.end(), [](const auto& a, const auto& b) {
            return a.second.LastUse < b.second.LastUse;
        });
        Sessions_.erase(oldest);
    }
    Sessions_[session.Id] = {session.Csrf, passwordChanges, now};
    return session;
}

std::optional<TSessionTable::TSession> TSessionTable::Find(const std::string& id, bool use)
{
    std::lock_guard lock(Mutex_);
    const auto now = Now_();
    DropExpired(now);
    const auto found = Sessions_.find(id);
    if (found == Sessions_.end())
        return std::nullopt;
    if (use)
        found->second.LastUse = now;
    return TSession{found->first, found->second.Csrf, found->second.PasswordChanges};
}

void TSessionTable::End(const std::string& id)
{
    std::lock_guard lock(Mutex_);
    Sessions_.erase(id);
}

void TSessionTable::KeepOnly(const std::string& id, uint64_t passwordChanges)
{
    std::lock_guard lock(Mutex_);
    std::erase_if(Sessions_, [&id](const auto& entry) { return entry.first != id; });
    if (const auto kept = Sessions_.find(id); kept != Sessions_.end())
        kept->second.PasswordChanges = passwordChanges;
}

void TSessionTable::DropExpired(std::chrono::steady_clock::time_point now)
{
    std::erase_if(Sessions_, [now](const auto& entry) { return now - entry.second.LastUse >= IdleLimit; });
}
