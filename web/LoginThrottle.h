#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

#include "web/ConsoleClock.h"

/// Counts wrong passwords by address: after MaxFailures in a minute (from the first of them), the
/// address is refused until that minute ends, so a password cannot be guessed at speed.
class TLoginThrottle {
public:
    static constexpr int MaxFailures = 5;
    static constexpr std::chrono::minutes Window{1};

    explicit TLoginThrottle(TConsoleClock now);

    /// Whether `address` may try a password now.
    bool Allows(const std::string& address);
    void Failed(const std::string& address);

private:
    struct TCount {
        std::chrono::steady_clock::time_point Since;
        int Failures = 0;
    };
    void DropEnded(std::chrono::steady_clock::time_point now);

    const TConsoleClock Now_;
    std::mutex Mutex_;
    std::map<std::string, TCount> Counts_;
};
