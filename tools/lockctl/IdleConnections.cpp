#include "tools/lockctl/IdleConnections.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <sys/epoll.h>
#include <sys/socket.h>

namespace {

// Enough to refill a small backlog the moment the server drains it, few enough that the SYNs a
// full backlog drops cost little.
constexpr size_t MaxInFlight = 256;
// A connection that failed this often (refused, reset) is given up.
constexpr int MaxFailures = 5;
constexpr int MaxEvents = 256;
// How often pending connects are checked against their time-out.
constexpr int WaitStepMs = 1;

} // namespace

TIdleConnections::TIdleConnections(TEndpoint endpoint)
    : Endpoint_(std::move(endpoint)),
      // On loopback a handshake takes microseconds, so a connect still pending after 5 ms lost its SYN
      // to a full backlog, and trying again at once beats the kernel's retransmission a second later;
      // elsewhere the round trip decides, and that retransmission is soon enough.
      AttemptTimeout_(Endpoint_.IsLoopback() ? std::chrono::milliseconds(5) : std::chrono::milliseconds(3000)),
      Epoll_(epoll_create1(EPOLL_CLOEXEC))
{
    if (!Epoll_.Valid())
        throw std::runtime_error(std::string("cannot create an epoll instance: ") + std::strerror(errno));
}

size_t TIdleConnections::Open(size_t wanted, Clock::time_point deadline)
{
    NotStarted_ = wanted > Held_.size() ? wanted - Held_.size() : 0;
    Retries_.clear();
    OutOfDescriptors_ = false;
    epoll_event events[MaxEvents];
    for (;;) {
        while (Connecting_.size() < MaxInFlight && !OutOfDescriptors_ && (NotStarted_ > 0 || !Retries_.empty())) {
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
        const int ready = epoll_wait(Epoll_.Fd(), events, MaxEvents, WaitStepMs);
        for (int i = 0; i < ready; ++i) {
            if (Connecting_.count(events[i].data.fd) != 0)
                Finish(events[i].data.fd, events[i].events);
            else
                CheckHeld(events[i].data.fd);
        }
        Expire(Clock::now());
    }
    Connecting_.clear();
    return Held_.size();
}

void TIdleConnections::Start(int failures)
{
    TSocket socket(::socket(Endpoint_.Address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket.Valid()) {
        const int error = errno;
        if (error != EMFILE && error != ENFILE) {
            Retry(failures, error);
            return;
        }
        // No more until an attempt gives its descriptor back.
        OutOfDescriptors_ = true;
        LastError_ = std::string("no file descriptor left: ") + std::strerror(error);
        Retries_.push_back(failures);
        return;
    }
    const int fd = socket.Fd();
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&Endpoint_.Address), Endpoint_.Length) == 0) {
        Held_.emplace(fd, std::move(socket));
        Watch(fd, EPOLLIN | EPOLLRDHUP, false);
    } else if (errno == EINPROGRESS) {
        Connecting_.emplace(fd, TAttempt{std::move(socket), Clock::now(), failures});
        Watch(fd, EPOLLOUT, false);
    } else {
        Retry(failures, errno);
    }
}

void TIdleConnections::Finish(int fd, uint32_t events)
{
    int error = 0;
    socklen_t length = sizeof error;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    auto attempt = Connecting_.extract(fd);
    if (error != 0 || (events & (EPOLLHUP | EPOLLERR)) != 0) {
        Retry(attempt.mapped().Failures, error != 0 ? error : ECONNRESET);
        return;
    }
    Held_.emplace(fd, std::move(attempt.mapped().Socket));
    // From now on only the server closing the connection is of interest.
    Watch(fd, EPOLLIN | EPOLLRDHUP, true);
}

void TIdleConnections::Retry(int failures, int error)
{
    OutOfDescriptors_ = false;
    LastError_ = std::strerror(error);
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
        OutOfDescriptors_ = false;
    }
}

void TIdleConnections::Hold(Clock::time_point until)
{
    epoll_event events[MaxEvents];
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0)
            return;
        const int ready = epoll_wait(Epoll_.Fd(), events, MaxEvents, static_cast<int>(std::min<long long>(left, 1000)));
        for (int i = 0; i < ready; ++i)
            CheckHeld(events[i].data.fd);
    }
}

void TIdleConnections::CheckHeld(int fd)
{
    char scratch[512];
    const ssize_t n = ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
    // Bytes the server sent unasked are dropped; only its close matters.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        Held_.erase(fd);
        ++Dropped_;
    }
}

void TIdleConnections::Watch(int fd, uint32_t events, bool modify)
{
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    epoll_ctl(Epoll_.Fd(), modify ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &event);
}
