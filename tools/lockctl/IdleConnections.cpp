#include "tools/lockctl/IdleConnections.h"

#include <algorithm>

#include "net/TcpConnect.h"

namespace {

// Enough to refill a small backlog the moment the server drains it, few enough that the SYNs a
// full backlog drops cost little.
constexpr size_t MaxInFlight = 256;
// A connection that failed this often (refused, reset) is given up.
constexpr int MaxFailures = 5;
constexpr size_t MaxEvents = 256;
// How often pending connects are checked against their time-out.
constexpr int WaitStepMs = 1;

uint64_t KeyOf(TSocketHandle socket)
{
    return static_cast<uint64_t>(socket);
}

TSocketHandle SocketOf(uint64_t key)
{
    return static_cast<TSocketHandle>(key);
}

} // namespace

TIdleConnections::TIdleConnections(TEndpoint endpoint)
    : Endpoint_(std::move(endpoint)),
      // On loopback a handshake takes microseconds, so a connect still pending after 5 ms lost its SYN
      // to a full backlog, and trying again at once beats the retransmission a second later;
      // elsewhere the round trip decides, and that retransmission is soon enough.
      AttemptTimeout_(Endpoint_.IsLoopback() ? std::chrono::milliseconds(5) : std::chrono::milliseconds(3000))
{
}

size_t TIdleConnections::Open(size_t wanted, Clock::time_point deadline)
{
    NotStarted_ = wanted > Held_.size() ? wanted - Held_.size() : 0;
    Retries_.clear();
    StartsBlocked_ = false;
    std::vector<uint64_t> keys(MaxEvents);
    for (;;) {
        while (Connecting_.size() < MaxInFlight && !StartsBlocked_ && (NotStarted_ > 0 || !Retries_.empty())) {
            int failures = 0;
            if (!Retries_.empty()) {
                failures = Retries_.back();
                Retries_.pop_back();
            } else {
                --NotStarted_;
            }
            Start(failures);
        }
        if (Connecting_.empty() || Clock::now() >= deadline)
            break;
        const size_t ready = Poller_.Wait(keys, WaitStepMs);
        for (size_t i = 0; i < ready; ++i) {
            if (Connecting_.count(SocketOf(keys[i])) != 0)
                Finish(SocketOf(keys[i]));
            else
                CheckHeld(SocketOf(keys[i]));
        }
        Expire(Clock::now());
    }
    Connecting_.clear();
    return Held_.size();
}

void TIdleConnections::Start(int failures)
{
    std::string why;
    TSocket socket = StartConnect(Endpoint_.Address, Endpoint_.Port, why);
    if (socket.Valid()) {
        if (const int error = Poller_.Add(socket.Handle(), KeyOf(socket.Handle()), TPollFor::Writing)) {
            why = SocketErrorText(error);
            socket.Close();
        }
    }
    if (!socket.Valid()) {
        // Out of sockets or ports, most likely: no more until an attempt gives its own back.
        StartsBlocked_ = true;
        LastError_ = why;
        Retries_.push_back(failures);
        return;
    }
    const TSocketHandle handle = socket.Handle();
    Connecting_.emplace(handle, TAttempt{std::move(socket), Clock::now(), failures});
}

void TIdleConnections::Finish(TSocketHandle socket)
{
    auto attempt = Connecting_.extract(socket);
    if (const int error = ConnectError(socket); error != 0) {
        Retry(attempt.mapped().Failures, SocketErrorText(error));
        return;
    }
    // From now on only the server closing the connection is of interest.
    if (const int error = Poller_.Change(socket, KeyOf(socket), TPollFor::Reading); error != 0) {
        Retry(attempt.mapped().Failures, SocketErrorText(error));
        return;
    }
    Held_.emplace(socket, std::move(attempt.mapped().Socket));
}

void TIdleConnections::Retry(int failures, const std::string& why)
{
    StartsBlocked_ = false;
    LastError_ = why;
    if (failures + 1 < MaxFailures)
        Retries_.push_back(failures + 1);
}

void TIdleConnections::Expire(Clock::time_point now)
{
    for (auto it = Connecting_.begin(); it != Connecting_.end();) {
        if (now - it->second.Started < AttemptTimeout_) {
            ++it;
            continue;
        }
        // Not the server's failure: its backlog was full. Closing drops the half-open attempt.
        Retries_.push_back(it->second.Failures);
        it = Connecting_.erase(it);
        StartsBlocked_ = false;
    }
}

void TIdleConnections::Hold(Clock::time_point until)
{
    std::vector<uint64_t> keys(MaxEvents);
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0)
            return;
        const size_t ready = Poller_.Wait(keys, static_cast<int>(std::min<long long>(left, 1000)));
        for (size_t i = 0; i < ready; ++i)
            CheckHeld(SocketOf(keys[i]));
    }
}

void TIdleConnections::CheckHeld(TSocketHandle socket)
{
    char scratch[512];
    const TIoResult received = ReceiveSome(socket, scratch);
    // Bytes the server sent unasked are dropped; only its close matters.
    if (received.State == TIoResult::TState::Closed || received.State == TIoResult::TState::Failed) {
        if (Held_.erase(socket) != 0)
            ++Dropped_;
    }
}
