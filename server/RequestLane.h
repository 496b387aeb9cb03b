#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "server/Listener.h"

class TLaneJob;
class TOutbox;
class TPeerSocket;
class TRequestJournal;

/// A complete XML request, its bytes up to the 0x00, and the connection its answer goes to; or,
/// without a connection, another caller's job.
struct TQueuedRequest {
    std::shared_ptr<TPeerSocket> Peer;
    std::string Bytes;
    std::shared_ptr<TLaneJob> Job;
};

/// The one lane requests are handled on: one at a time, in the order they were added, each under
/// the request lock, its answer sent once the gate lets it. The lane has no thread of its own: a
/// thread that finds it free handles what is queued, and a thread that finds it busy leaves its
/// request to the one handling, which takes it next.
class TRequestLane {
public:
    /// `peersWaiting` tells whether peers not yet read are waiting, for the gate's question. With a
    /// `journal`, every request handled is noted there.
    TRequestLane(TMessageHandlerFactory factory, std::mutex& requestLock, TAnswerGate gate,
                 std::shared_ptr<TOutbox> outbox, std::function<bool()> peersWaiting,
                 std::shared_ptr<TRequestJournal> journal = nullptr);

    /// Queues a request; after Close, closes its connection (drops its job) instead.
    void Add(TQueuedRequest request);
    /// Handles the queued requests until none is left, unless another thread is handling already.
    void HandleQueued();
    /// Whether one request has been handled for longer than `span`.
    bool BusyLongerThan(std::chrono::milliseconds span);
    /// Drops the requests not yet begun, closing their connections; the one being handled ends
    /// as it will.
    void Close();

private:
    void Handle(TQueuedRequest& request);
    /// The XML request's answer, to send once durable; `note` gets what the handler made of it.
    std::function<void()> HandleXml(TQueuedRequest& request, TRequestNote& note);
    static void Drop(TQueuedRequest& request);
    /// Whether another request is queued, or peers wait to be read.
    bool MoreWaiting();

    const TMessageHandlerFactory Factory_;
    std::mutex& RequestLock_;
    const TAnswerGate Gate_;
    const std::shared_ptr<TOutbox> Outbox_;
    const std::function<bool()> PeersWaiting_;
    const std::shared_ptr<TRequestJournal> Journal_;

    std::mutex Mutex_;
    std::deque<TQueuedRequest> Queue_;
    bool Busy_ = false;
    std::chrono::steady_clock::time_point HandlingSince_;
    bool Closed_ = false;
};
