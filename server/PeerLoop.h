#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "net/PollTimer.h"
#include "net/Poller.h"
#include "net/RefusalLog.h"
#include "net/Socket.h"
#include "net/WakeEvent.h"
#include "server/RequestBudget.h"
#include "server/RequestLane.h"

class TConnectionBudget;
class TLog;
class TPeerAccess;
class TPeerSocket;

/// The listener's network side: one poller that holds the listening socket and the connections
/// whose request has not fully arrived ("parked"), so that a waiting peer costs no thread. Any
/// thread may call Serve; the network work is done one thread at a time, under one lock.
class TPeerLoop {
public:
    /// Takes each complete request, in the order they completed; called under the loop's lock.
    using TComplete = std::function<void(TQueuedRequest)>;

    /// Listens on `address` and `port` (see BindListeningSocket) and takes peers while the
    /// descriptors budgeted for them last; with `access`, a peer it does not admit is closed at
    /// once, unread and unanswered. The requests not yet complete hold at most `requestBytes`
    /// together: past that, the peer whose request began first is closed, and `log` (if any) told.
    /// Throws std::runtime_error.
    TPeerLoop(int port, const std::string& address, std::shared_ptr<TPeerAccess> access,
              std::shared_ptr<TLog> log = nullptr, size_t requestBytes = TRequestBudget::DefaultBytes);

    /// Waits for the network, up to `timeoutMs` (-1: without limit), and does what it reported:
    /// takes the next peer and reads what it has sent, reads parked connections, takes up
    /// accepting again after a pause. False once stopped.
    bool Serve(const TComplete& complete, int timeoutMs = -1);
    /// Makes every Serve, now and later, return false; closes the listening socket and the parked
    /// connections.
    void Stop();
    /// Makes one Serve, now or next, return at once, so that its thread handles what was queued
    /// from elsewhere.
    void Wake();
    /// Whether peers wait in the backlog, not yet accepted.
    bool PeersWaiting();
    /// The bound port.
    uint16_t Port() const { return Port_; }

private:
    struct TParked {
        std::shared_ptr<TPeerSocket> Peer;
        std::string Received;
        /// Whether the poller has it.
        bool Watched = false;
    };

    void AcceptOne(const TComplete& complete);
    /// Reads until the request is complete (to `complete`), or nothing more has come (parked
    /// under `key`), or the connection is of no further use (closed).
    void Read(TParked parked, uint64_t key, const TComplete& complete);
    /// Counts `bytes` more of the incomplete request under `key` and, past the budget, closes the
    /// peers whose requests began first. False when that took this one.
    bool Hold(uint64_t key, const TPeerSocket& peer, size_t bytes);
    /// Leaves the peers in the backlog until the retry timer has run.
    void PauseAccepting();
    /// Accepts again, unless the budget is still spent.
    void ResumeAccepting();
    void RetryLater();

    const std::shared_ptr<TPeerAccess> Access_;
    TPoller Poller_;
    TWakeEvent StopEvent_;
    TWakeEvent WakeEvent_;
    TPollTimer RetryTimer_;
    std::shared_ptr<TConnectionBudget> Budget_;
    uint16_t Port_ = 0;

    std::mutex Mutex_;
    TSocket Listening_;
    std::unordered_map<uint64_t, TParked> Parked_;
    TRequestBudget Requests_;
    /// Peers closed for the budget; none without a log.
    std::optional<TRefusalLog> Dropped_;
    uint64_t NextKey_;
    bool Stopping_ = false;
};
