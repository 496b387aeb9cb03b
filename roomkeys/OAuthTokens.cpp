#include "roomkeys/OAuthTokens.h"

#include <algorithm>
#include <array>

#include <sodium.h>

TOAuthTokens::TOAuthTokens(TSteadyClock now) : Now_(std::move(now)) {}

std::string TOAuthTokens::Issue()
{
    std::array<unsigned char, 32> random{};
    // DigestOf starts libsodium before its random numbers are taken.
    DigestOf("");
    randombytes_buf(random.data(), random.size());
    std::array<char, 64 + 1> hex{};
    sodium_bin2hex(hex.data(), hex.size(), random.data(), random.size());
    std::string token(hex.data());
    sodium_memzero(random.data(), random.size());

    const auto now = Now_();
    std::lock_guard lock(Mutex_);
    DropExpired(now);
    if (Tokens_.size() >= MaxTokens)
        Tokens_.erase(std::min_element(Tokens_.begin(), Tokens_.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; }));
    Tokens_[DigestOf(token)] = now + Lifetime;
    return token;
}

bool TOAuthTokens::Valid(std::string_view token)
{
    const TSecretDigest digest = DigestOf(token);
    const auto now = Now_();
    std::lock_guard lock(Mutex_);
    DropExpired(now);
    return Tokens_.contains(digest);
}

void TOAuthTokens::DropExpired(std::chrono::steady_clock::time_point now)
{
    std::erase_if(Tokens_, [now](const auto& entry) { return entry.second <= now; });
}
