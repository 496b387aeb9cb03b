#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "roomkeys/SecretDigest.h"
#include "server/SteadyClock.h"

/// The bearer tokens given out by POST /oauth/token: random, kept in memory only (by digest), each
/// valid for an hour. At most MaxTokens at once: a new one pushes out the oldest.
class TOAuthTokens {
public:
    static constexpr std::chrono::seconds Lifetime{3600};
    static constexpr size_t MaxTokens = 1024;

    explicit TOAuthTokens(TSteadyClock now);

    /// A new token. Throws std::runtime_error when libsodium cannot start.
    std::string Issue();
    /// Whether `token` was issued and has not expired.
    bool Valid(std::string_view token);

private:
    void DropExpired(std::chrono::steady_clock::time_point now);

    const TSteadyClock Now_;
    std::mutex Mutex_;
    /// When each expires, by its digest.
    std::map<TSecretDigest, std::chrono::steady_clock::time_point> Tokens_;
};
