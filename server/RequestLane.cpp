#include "server/RequestLane.h"

#include <cstdio>
#include <exception>
#include <optional>

#include "base/Clock.h"
#include "net/Connection.h"
#include "net/Outbox.h"
#include "net/PeerSocket.h"
#include "net/Socket.h"
#include "server/LaneJob.h"
#include "server/RequestFraming.h"
#include "server/RequestJournal.h"

TRequestLane::TRequestLane(TMessageHandlerFactory factory, std::mutex& requestLock, TAnswerGate gate,
                           std::shared_ptr<TOutbox> outbox, std::function<bool()> peersWaiting,
                           std::shared_ptr<TRequestJournal> journal)
    : Factory_(std::move(factory)), RequestLock_(requestLock), Gate_(std::move(gate)), Outbox_(std::move(outbox)),
      PeersWaiting_(std::move(peersWaiting)), Journal_(std::move(journal))
{
}

void TRequestLane::Add(TQueuedRequest request)
{
    std::unique_lock lock(Mutex_);
    if (!Closed_) {
        Queue_.push_back(std::move(request));
        return;
    }
    lock.unlock();
    Drop(request);
}

void TRequestLane::HandleQueued()
{
    std::unique_lock lock(Mutex_);
    if (Busy_)
        return;
    while (!Queue_.empty() && !Closed_) {
        TQueuedRequest request = std::move(Queue_.front());
        Queue_.pop_front();
        Busy_ = true;
        HandlingSince_ = std::chrono::steady_clock::now();
        lock.unlock();
        Handle(request);
        lock.lock();
        Busy_ = false;
    }
}

bool TRequestLane::BusyLongerThan(std::chrono::milliseconds span)
{
    std::lock_guard lock(Mutex_);
    return Busy_ && std::chrono::steady_clock::now() - HandlingSince_ > span;
}

void TRequestLane::Close()
{
    std::deque<TQueuedRequest> dropped;
    {
        std::lock_guard lock(Mutex_);
        Closed_ = true;
        dropped.swap(Queue_);
    }
    for (TQueuedRequest& request : dropped)
        Drop(request);
}

void TRequestLane::Drop(TQueuedRequest& request)
{
    if (request.Job)
        request.Job->Drop();
    else
        request.Peer->CloseGracefully();
}

void TRequestLane::Handle(TQueuedRequest& request)
{
    // Without a journal nothing is timed or noted: no console, no cost.
    const auto started = Journal_ ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();
    std::function<void()> answer;
    TRequestNote note;
    if (request.Job) {
        std::lock_guard lock(RequestLock_);
        answer = request.Job->Run();
        if (Journal_)
            note = request.Job->Note();
    } else {
        answer = HandleXml(request, note);
    }
    if (Journal_ && (!request.Job || !note.Type.empty()))
        Journal_->Record({Clock::Now(), std::move(note),
                          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()});
    if (Gate_)
        Gate_(std::move(answer), [this] { return MoreWaiting(); });
    else
        answer();
}

std::function<void()> TRequestLane::HandleXml(TQueuedRequest& request, TRequestNote& note)
{
    std::optional<std::string> response;
    try {
        if (std::unique_ptr<TMessageHandler> handler = Factory_()) {
            const std::string text = DecodeRequest(request.Bytes);
            std::lock_guard lock(RequestLock_);
            response = handler->HandleRequest(text);
            note = handler->Note();
            note.Source = TRequestSource::Xml;
        }
    } catch (const std::exception& e) {
        // Bad requests are the handler's to answer or not; this is a fault of the program. The
        // connection closes unanswered and the listener goes on.
        std::fprintf(stderr, "lockgate: handling a request failed: %s\n", e.what());
    }
    if (Journal_)
        note.Peer = PeerAddress(request.Peer->Handle());
    return [peer = std::move(request.Peer), response = std::move(response), outbox = Outbox_]() mutable {
        if (response)
            SendResponse(*peer, *response);
        outbox->Close(std::move(peer));
    };
}

bool TRequestLane::MoreWaiting()
{
    {
        std::lock_guard lock(Mutex_);
        if (!Queue_.empty())
            return true;
    }
    return PeersWaiting_ && PeersWaiting_();
}
