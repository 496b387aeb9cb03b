#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "net/IpAddress.h"

class TLog;

/// Writes "拒绝连接: <address>" for refused peers (or its own wording for peers closed for another
/// reason), at most once a minute for each address, so that a scan cannot fill the disk. It
/// remembers at most `capacity` addresses at a time: past that, the further addresses of the
/// minute go unnamed, and one line a minute says so.
class TRefusalLog {
public:
    using TClock = std::function<std::chrono::steady_clock::time_point()>;

    /// What the lines say: "<Line>: <address>", and past the capacity "<Line>: 一分钟内<Deed>的地址
    /// 已超过 N 个，其余的暂不逐一记录".
    struct TWording {
        std::string Line;
        std::string Deed;
    };
    /// Peers closed unread: "拒绝连接".
    static const TWording Refused;

    TRefusalLog(std::shared_ptr<TLog> log, TClock clock, size_t capacity = 256, TWording wording = Refused);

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
    const TWording Wording_;
    std::mutex Mutex_;
    std::deque<TLogged> Logged_; // oldest first
    std::set<TIpAddress> Named_; // the addresses in Logged_
    std::optional<std::chrono::steady_clock::time_point> FullSince_;
};
