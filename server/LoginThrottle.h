#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

#include "server/SteadyClock.h"

/// Counts wrong passwords by address and over all addresses: after MaxFailures in a minute from
/// one address (from the first of them), or MaxFailuresInAll from all together, logins are refused
/// until that minute ends, so a password cannot be guessed at speed, nor by many addresses.
class TLoginThrottle {
public:
    static constexpr int MaxFailures = 5;
    static constexpr int MaxFailuresInAll = 30;
    static constexpr std::chrono::minutes Window{1};

    explicit TLoginThrottle(TSteadyClock now);

    /// Counts an attempt from `address` as a failure before its password is checked, so that
    /// attempts at once cannot pass the limit together; false, counting nothing, when `address` or
    /// all addresses are at their limit.
    bool Begin(const std::string& address);
    /// Takes back what Begin counted for `address`: its password was right.
    void Succeeded(const std::string& address);

private:
    struct TCount {
        std::chrono::steady_clock::time_point Since;
        int Failures = 0;
    };
    void DropEnded(std::chrono::steady_clock::time_point now);

    const TSteadyClock Now_;
    std::mutex Mutex_;
    std::map<std::string, TCount> Counts_;
    TCount All_;
};
