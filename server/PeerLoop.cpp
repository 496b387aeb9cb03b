#include "server/PeerLoop.h"

#include <array>
#include <chrono>
#include <stdexcept>
#include <system_error>

#include "net/ConnectionBudget.h"
#include "net/ListeningSocket.h"
#include "net/PeerAccess.h"
#include "net/PeerSocket.h"
#include "server/RequestFraming.h"

namespace {

constexpr std::chrono::milliseconds AcceptRetryDelay{100};
constexpr size_t ReadChunkBytes = 4096;
constexpr size_t MaxEvents = 64;

// Keys of the poller's registrations; a parked connection's key is never reused.
constexpr uint64_t StopKey = 0;
constexpr uint64_t ListenKey = 1;
constexpr uint64_t RetryKey = 2;
constexpr uint64_t WakeKey = 3;
constexpr uint64_t FirstParkedKey = 4;

// Level-triggered: each wait takes one peer, and the next wait hears of the rest.
constexpr TPollFor ListenFor = TPollFor::Reading;
// Once: while two threads wait, only one of them reads a connection.
constexpr TPollFor ParkedFor = TPollFor::ReadingOnce;

} // namespace

TPeerLoop::TPeerLoop(int port, const std::string& address, std::shared_ptr<TPeerAccess> access) try
    : Access_(std::move(access)), NextKey_(FirstParkedKey)
{
    Poller_.Add(StopEvent_, StopKey);
    Poller_.Add(RetryTimer_, RetryKey);
    Poller_.Add(WakeEvent_, WakeKey);
    Listening_ = BindListeningSocket(port, address);
    Port_ = BoundPort(Listening_.Handle());
    if (const int error = Poller_.Add(Listening_.Handle(), ListenKey, ListenFor))
        throw std::system_error(error, std::system_category(), "poller");
    // Measured last, so that the run's own descriptors count as taken.
    Budget_ = TConnectionBudget::OfThisProcess();
} catch (const std::system_error& e) {
    throw std::runtime_error(std::string("无法开始监听：") + e.what());
}

bool TPeerLoop::Serve(const TComplete& complete, int timeoutMs)
{
    std::array<uint64_t, MaxEvents> keys;
    const size_t count = Poller_.Wait(keys, timeoutMs);
    std::lock_guard lock(Mutex_);
    if (Stopping_)
        return false;
    for (size_t i = 0; i < count; ++i) {
        const uint64_t key = keys[i];
        if (key == ListenKey) {
            AcceptOne(complete);
        } else if (key == RetryKey) {
            RetryTimer_.Clear();
            ResumeAccepting();
        } else if (key == WakeKey) {
            WakeEvent_.Clear();
        } else if (auto parked = Parked_.extract(key)) {
            Read(std::move(parked.mapped()), key, complete);
        }
    }
    return true;
}

void TPeerLoop::Stop()
{
    std::lock_guard lock(Mutex_);
    Stopping_ = true;
    Parked_.clear(); // their peer sockets close the connections
    Listening_.Close();
    // Never cleared: it wakes every wait from now on.
    StopEvent_.Set();
}

void TPeerLoop::Wake()
{
    WakeEvent_.Set();
}

bool TPeerLoop::PeersWaiting()
{
    std::lock_guard lock(Mutex_);
    return Listening_.Valid() && PeersInBacklog(Listening_.Handle());
}

void TPeerLoop::AcceptOne(const TComplete& complete)
{
    TAccepted peer = Accept(Listening_.Handle());
    if (peer.State == TAccepted::TState::Taken) {
        if (!Access_ || Access_->Admits(peer.Address))
            Read({std::make_shared<TPeerSocket>(std::move(peer.Socket), Budget_), {}}, 0, complete);
        if (Budget_->Full())
            PauseAccepting();
    } else if (peer.State != TAccepted::TState::NoneWaiting) {
        // Out of descriptors, or memory: trying again at once would fail again at once.
        PauseAccepting();
    }
}

void TPeerLoop::PauseAccepting()
{
    (void)Poller_.Change(Listening_.Handle(), ListenKey, TPollFor::Nothing);
    RetryLater();
}

void TPeerLoop::ResumeAccepting()
{
    // Connections close on other threads too: the budget is looked at again on each retry.
    if (Budget_->Full() || Poller_.Change(Listening_.Handle(), ListenKey, ListenFor) != 0)
        RetryLater();
}

void TPeerLoop::RetryLater()
{
    RetryTimer_.Arm(AcceptRetryDelay);
}

void TPeerLoop::Read(TParked parked, uint64_t key, const TComplete& complete)
{
    char chunk[ReadChunkBytes];
    for (;;) {
        const TIoResult received = ReceiveSome(parked.Peer->Handle(), chunk);
        if (received.State == TIoResult::TState::NotNow) {
            // Parked until more comes: an idle connection costs its socket and this entry.
            const bool added = key == 0;
            if (added)
                key = NextKey_++;
            const TSocketHandle socket = parked.Peer->Handle();
            if ((added ? Poller_.Add(socket, key, ParkedFor) : Poller_.Change(socket, key, ParkedFor)) == 0)
                Parked_.emplace(key, std::move(parked));
            return;
        }
        if (received.State != TIoResult::TState::Moved)
            return; // the peer closed before its request ended, or reset
        parked.Received.append(chunk, received.Bytes);
        size_t length = 0;
        switch (FindRequestEnd(parked.Received, length)) {
        case TFrameStatus::NeedMore:
            continue;
        case TFrameStatus::TooLong:
            return;
        case TFrameStatus::Complete:
            parked.Received.resize(length);
            complete({std::move(parked.Peer), std::move(parked.Received), nullptr});
            return;
        }
    }
}
