#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "net/IpAddress.h"

class TLog;

/// Writes "拒绝连接: <address>" for refused peers, at most once a minute for each address, so that a
/// scan cannot fill the disk. It remembers at most `capacity` addresses at a time: past that, the
/// further addresses of the minute go unnamed, and one line a minute says so.
class TRefusalLog {
public:
    using TClock = std::function<std::chrono::steady_clock::time_point()>;

    TRefusalLog(std::shared_ptr<TLog> log, TClock clock, size_t capacity = 256);

    /// Notes a refused connection from `address`. Safe to call from any thread.
    void Note(const TIpAddress& address);

private:
    struct TLogged {
        TIpAddress Address;
        std::chrono::steady_clock::time_point At;
    };
    /// Forgets the addresses logged a minute or more before `now`.
    void Forget(std::chrono::steady_clock::time_point now);

    const std::shared_ptr<TLog> Log_;
    const TClock Clock_;
    const size_t Capacity_;
    std::mutex Mutex_;
    std::deque<TLogged> Logged_; // oldest first
    std::set<TIpAddress> Named_; // the addresses in Logged_
    std::optional<std::chrono::steady_clock::time_point> FullSince_;
};
