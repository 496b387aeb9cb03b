#include "server/PeerLoop.h"

#include <array>
#include <chrono>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "base/Log.h"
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

/// "32 MiB", "64 KiB" or "1000 字节".
std::string SizeText(size_t bytes)
{
    if (bytes % (1024 * 1024) == 0)
        return std::to_string(bytes / (1024 * 1024)) + " MiB";
    if (bytes % 1024 == 0)
        return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes) + " 字节";
}

} // namespace

TPeerLoop::TPeerLoop(int port, const std::string& address, std::shared_ptr<TPeerAccess> access,
                     std::shared_ptr<TLog> log, size_t requestBytes) try
    : Access_(std::move(access)), Requests_(requestBytes), NextKey_(FirstParkedKey)
{
    if (log)
        Dropped_.emplace(std::move(log), std::chrono::steady_clock::now, 256,
                         TRefusalLog::TWording{"未收完的请求共超过 " + SizeText(requestBytes) + "，断开最早开始的连接",
                                               "断开"});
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
            Read({std::make_shared<TPeerSocket>(std::move(peer.Socket), Budget_), {}}, NextKey_++, complete);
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
            const TSocketHandle socket = parked.Peer->Handle();
            const bool watched = std::exchange(parked.Watched, true);
            if ((watched ? Poller_.Change(socket, key, ParkedFor) : Poller_.Add(socket, key, ParkedFor)) == 0)
                Parked_.emplace(key, std::move(parked));
            else
                Requests_.Remove(key);
            return;
        }
        if (received.State != TIoResult::TState::Moved) {
            Requests_.Remove(key);
            return; // the peer closed before its request ended, or reset
        }
        parked.Received.append(chunk, received.Bytes);
        size_t length = 0;
        switch (FindRequestEnd(parked.Received, length)) {
        case TFrameStatus::NeedMore:
            if (!Hold(key, *parked.Peer, received.Bytes))
                return;
            continue;
        case TFrameStatus::TooLong:
            Requests_.Remove(key);
            return;
        case TFrameStatus::Complete:
            Requests_.Remove(key);
            parked.Received.resize(length);
            complete({std::move(parked.Peer), std::move(parked.Received), nullptr});
            return;
        }
    }
}

bool TPeerLoop::Hold(uint64_t key, const TPeerSocket& peer, size_t bytes)
{
    if (!Requests_.Holds(key))
        Requests_.Begin(key, TIpAddress::Parse(PeerAddress(peer.Handle())).value_or(TIpAddress()));
    Requests_.Add(key, bytes);
    while (const std::optional<uint64_t> oldest = Requests_.OldestWhileOver()) {
        if (Dropped_)
            Dropped_->Note(Requests_.Peer(*oldest));
        Requests_.Remove(*oldest);
        if (*oldest == key)
            return false;
        Parked_.erase(*oldest); // its peer socket closes the connection
    }
    return true;
}
