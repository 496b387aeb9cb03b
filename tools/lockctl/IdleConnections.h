#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "net/Poller.h"
#include "net/Socket.h"
#include "tools/lockctl/Endpoint.h"

/// Connections to a server that send nothing and are kept open: what a stalled PMS costs the server.
/// Connects run non-blocking, a few hundred at a time, so a small listen backlog is not flooded; an
/// attempt that does not complete soon (its SYN was dropped by a full backlog) is started afresh
/// instead of waiting for the system's one-second retransmission.
class TIdleConnections {
public:
    using Clock = std::chrono::steady_clock;

    /// Throws std::system_error when the system cannot make a poller.
    explicit TIdleConnections(TEndpoint endpoint);

    /// Opens connections until `wanted` are open or `deadline` has passed; stops early when every
    /// remaining connection has failed repeatedly, or when none can be started (no socket, no port
    /// left) while no attempt is under way to give one back. Returns how many are open.
    size_t Open(size_t wanted, Clock::time_point deadline);
    /// Keeps the connections until `until`, letting go of those the server closes.
    void Hold(Clock::time_point until);

    size_t Count() const { return Held_.size(); }
    /// How many open connections the server has closed so far.
    size_t Dropped() const { return Dropped_; }
    /// Why the last attempt that failed did; empty when none did.
    const std::string& LastError() const { return LastError_; }

private:
    struct TAttempt {
        TSocket Socket;
        Clock::time_point Started;
        int Failures = 0;
    };

    void Start(int failures);
    void Finish(TSocketHandle socket);
    /// Schedules another attempt unless this one was the last one allowed.
    void Retry(int failures, const std::string& why);
    void Expire(Clock::time_point now);
    /// Lets go of a held connection if the server has closed it.
    void CheckHeld(TSocketHandle socket);

    const TEndpoint Endpoint_;
    const Clock::duration AttemptTimeout_;
    /// Each socket is registered under its handle.
    TPoller Poller_;
    std::unordered_map<TSocketHandle, TAttempt> Connecting_;
    std::unordered_map<TSocketHandle, TSocket> Held_;
    /// Connections not yet started, and the failure counts of those to start again.
    size_t NotStarted_ = 0;
    std::vector<int> Retries_;
    /// Set when a connection could not even be started: none is until an attempt ends.
    bool StartsBlocked_ = false;
    size_t Dropped_ = 0;
    std::string LastError_;
};
