#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/PollTimer.h"
#include "net/Poller.h"

class TLog;
class TPeerSocket;

/// Finishes the answers that did not fit in their sockets' send buffers, on a thread of its own,
/// then closes their connections: neither the request lane nor the thread that answers ever waits
/// for a peer that reads slowly or not at all. An answer not sent whole within the bound is
/// dropped, its connection reset, and the log says so.
class TOutbox {
public:
    static constexpr std::chrono::milliseconds Bound{10000};

    /// Dropped answers are logged to `log` (none: not logged). Throws std::runtime_error when its
    /// poller, timer or thread cannot be made.
    explicit TOutbox(std::shared_ptr<TLog> log, std::chrono::milliseconds bound = Bound);
    ~TOutbox();
    TOutbox(const TOutbox&) = delete;
    TOutbox& operator=(const TOutbox&) = delete;

    /// Closes `peer` once its kept bytes are sent: at once, on the calling thread, when it keeps
    /// none; else on the outbox's thread, as the peer reads.
    void Close(std::shared_ptr<TPeerSocket> peer);
    /// Drops every unfinished answer and ends the thread; an answer that does not fit is dropped
    /// at once from then on.
    void Stop();

private:
    struct TParked {
        std::shared_ptr<TPeerSocket> Peer;
        std::chrono::steady_clock::time_point Deadline;
        std::string Address;
    };

    void Run();
    /// Sends more to the peer parked under `key`, and closes it once all is sent or it has gone.
    /// Under Mutex_.
    void SendMore(uint64_t key);
    /// Takes out the answers whose time is up. Under Mutex_.
    std::vector<TParked> TakeOverdue();
    /// Wakes the thread at the first deadline, or at once while stopping. Under Mutex_.
    void ArmTimer();
    /// Resets the connection and logs what was lost and `why`.
    void Drop(TParked& parked, const std::string& why) const;

    const std::shared_ptr<TLog> Log_;
    const std::chrono::milliseconds Bound_;
    TPoller Poller_;
    TPollTimer Timer_;
    std::mutex Mutex_;
    /// By key, which grows with the time parked: the first one is due first.
    std::map<uint64_t, TParked> Parked_;
    uint64_t NextKey_ = 1;
    std::chrono::steady_clock::time_point ArmedFor_{};
    bool Stopping_ = false;
    std::thread Thread_;
};
