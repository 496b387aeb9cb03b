#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "cards/MessageHandler.h"
#include "server/RequestBudget.h"

class TLaneJob;
class TLog;
class TPeerAccess;
class TRequestJournal;

/// Makes the handler for one connection; may give none, which closes the connection unanswered.
using TMessageHandlerFactory = std::function<std::unique_ptr<TMessageHandler>()>;

/// Runs a request's answer (send and close) once what the request wrote is durable: at once, or
/// later on another thread while the next request is handled. The answer does not throw.
/// `moreWaiting` tells, when asked, whether another request is already waiting to be handled.
using TAnswerGate = std::function<void(std::function<void()> answer, const std::function<bool()>& moreWaiting)>;

/// The TCP listener: one request per connection, read without a thread per connection, handled
/// one at a time in arrival order under the request lock, answered, then the connection is closed.
/// An answer the peer does not take at once is finished on another thread (see TOutbox), so a peer
/// that does not read holds no one up. Peers are taken only while a reserve of descriptors stays
/// free for the log, the database and the devices (see TConnectionBudget); the others wait in the
/// backlog until connections close. The requests that have not fully arrived hold at most a budget
/// of memory together (see TRequestBudget): past it, the peer whose request began first is closed.
class TListener {
public:
    /// `requestLock` is held around each request's handling; the operator's own device and
    /// record-store calls take it too. Without a gate, each answer is sent as soon as it is made.
    /// With `access`, a peer it does not admit is closed right after accept, unread and unanswered.
    /// Answers dropped because their peers did not take them go to `log`. With a `journal`, every
    /// request handled, carried ones too, is noted there. `requestBytes` is the budget of the
    /// incomplete requests; the peers closed for it go to `log` too.
    TListener(TMessageHandlerFactory factory, std::mutex& requestLock, TAnswerGate gate = {},
              std::shared_ptr<TPeerAccess> access = nullptr, std::shared_ptr<TLog> log = nullptr,
              std::shared_ptr<TRequestJournal> journal = nullptr, size_t requestBytes = TRequestBudget::DefaultBytes);
    ~TListener();
    TListener(const TListener&) = delete;
    TListener& operator=(const TListener&) = delete;

    /// Binds to `address` (empty: every local IPv4 address) on `port` (0: a free port) with as long
    /// a backlog as the system allows, and starts accepting. An IPv6 address binds a dual-stack
    /// socket: "::" takes IPv4 peers too, as ::ffff:a.b.c.d. Throws std::runtime_error; a taken port gives
    /// "Could not bind socket. Address and port are already in use."; also refuses to start again
    /// after a stop that left a request being handled.
    void Start(int port, const std::string& address = "");

    /// Stops accepting, closes every open connection (an answer not yet taken whole is dropped)
    /// and waits up to 5000 ms for the request being handled. Returns false when that request did
    /// not end in time. Does nothing when inactive.
    bool Stop();

    /// Queues another caller's job behind the XML requests that have arrived, to be handled on
    /// the listener's threads like them. Drops the job, which wakes its caller, when inactive; a
    /// stop drops the jobs not yet begun.
    void Carry(std::shared_ptr<TLaneJob> job);
    /// Notes a request carried out off the lane (on another desk), as the lane notes its own.
    void Note(TRequestNote note, std::chrono::steady_clock::duration took);

    bool Active() const;
    /// The bound port (useful after Start(0)).
    uint16_t Port() const;

private:
    class Impl;
    std::shared_ptr<Impl> Impl_;
};
