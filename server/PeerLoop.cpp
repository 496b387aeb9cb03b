#include "server/PeerLoop.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>

#include "net/ConnectionBudget.h"
#include "net/ListeningSocket.h"
#include "net/PeerAccess.h"
#include "net/PeerSocket.h"
#include "server/RequestFraming.h"

namespace {

constexpr std::chrono::milliseconds AcceptRetryDelay{100};
constexpr size_t ReadChunkBytes = 4096;
constexpr int MaxEvents = 64;

// Keys of the epoll registrations; a parked connection's key is never reused.
constexpr uint64_t StopKey = 0;
constexpr uint64_t ListenKey = 1;
constexpr uint64_t RetryKey = 2;
constexpr uint64_t WakeKey = 3;
constexpr uint64_t FirstParkedKey = 4;

// Level-triggered: each wait takes one peer, and the next wait hears of the rest.
constexpr uint32_t ListenEvents = EPOLLIN;
// One-shot: while two threads wait, only one of them reads a connection.
constexpr uint32_t ParkedEvents = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;

int Checked(int result, const char* what)
{
    if (result < 0)
        throw std::runtime_error(std::string("无法开始监听：") + what + ": " + std::strerror(errno));
    return result;
}

} // namespace

TPeerLoop::TPeerLoop(int port, const std::string& address, std::shared_ptr<TPeerAccess> access)
    : Access_(std::move(access)), Epoll_(Checked(::epoll_create1(EPOLL_CLOEXEC), "epoll_create1")),
      StopEvent_(Checked(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK), "eventfd")),
      WakeEvent_(Checked(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK), "eventfd")),
      RetryTimer_(Checked(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK), "timerfd_create")),
      NextKey_(FirstParkedKey)
{
    Checked(Watch(StopEvent_.Fd(), StopKey, EPOLLIN, EPOLL_CTL_ADD), "epoll_ctl");
    Checked(Watch(RetryTimer_.Fd(), RetryKey, EPOLLIN, EPOLL_CTL_ADD), "epoll_ctl");
    Checked(Watch(WakeEvent_.Fd(), WakeKey, EPOLLIN, EPOLL_CTL_ADD), "epoll_ctl");
    Listening_.emplace(BindListeningSocket(port, address));
    Port_ = BoundPort(Listening_->Fd());
    Checked(Watch(Listening_->Fd(), ListenKey, ListenEvents, EPOLL_CTL_ADD), "epoll_ctl");
    // Measured last, so that the run's own descriptors count as taken.
    Budget_ = TConnectionBudget::OfThisProcess();
}

int TPeerLoop::Watch(int fd, uint64_t key, uint32_t events, int operation)
{
    epoll_event event{};
    event.events = events;
    event.data.u64 = key;
    return ::epoll_ctl(Epoll_.Fd(), operation, fd, &event);
}

bool TPeerLoop::Serve(const TComplete& complete, int timeoutMs)
{
    std::array<epoll_event, MaxEvents> events;
    const int count = ::epoll_wait(Epoll_.Fd(), events.data(), MaxEvents, timeoutMs);
    std::lock_guard lock(Mutex_);
    if (Stopping_)
        return false;
    for (int i = 0; i < count; ++i) {
        const uint64_t key = events[i].data.u64;
        if (key == ListenKey) {
            AcceptOne(complete);
        } else if (key == RetryKey) {
            uint64_t expirations = 0;
            (void)!::read(RetryTimer_.Fd(), &expirations, sizeof expirations);
            ResumeAccepting();
        } else if (key == WakeKey) {
            eventfd_t wakes = 0;
            (void)!::eventfd_read(WakeEvent_.Fd(), &wakes);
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
    Listening_.reset();
    // Never read: it stays readable and wakes every wait from now on.
    (void)!::eventfd_write(StopEvent_.Fd(), 1);
}

void TPeerLoop::Wake()
{
    (void)!::eventfd_write(WakeEvent_.Fd(), 1);
}

bool TPeerLoop::PeersWaiting()
{
    std::lock_guard lock(Mutex_);
    return Listening_ && PeersInBacklog(Listening_->Fd());
}

void TPeerLoop::AcceptOne(const TComplete& complete)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const int fd = ::accept4(Listening_->Fd(), reinterpret_cast<sockaddr*>(&address), &length,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
        if (Access_ && !Access_->Admits(reinterpret_cast<const sockaddr&>(address)))
            ::close(fd);
        else
            Read({std::make_shared<TPeerSocket>(fd, Budget_), {}}, 0, complete);
        if (Budget_->Full())
            PauseAccepting();
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
        // Out of descriptors, or memory: trying again at once would fail again at once.
        PauseAccepting();
    }
}

void TPeerLoop::PauseAccepting()
{
    Watch(Listening_->Fd(), ListenKey, 0, EPOLL_CTL_MOD);
    RetryLater();
}

void TPeerLoop::ResumeAccepting()
{
    // Connections close on other threads too: the budget is looked at again on each retry.
    if (Budget_->Full() || Watch(Listening_->Fd(), ListenKey, ListenEvents, EPOLL_CTL_MOD) != 0)
        RetryLater();
}

void TPeerLoop::RetryLater()
{
    itimerspec due{};
    due.it_value.tv_nsec = std::chrono::nanoseconds(AcceptRetryDelay).count();
    ::timerfd_settime(RetryTimer_.Fd(), 0, &due, nullptr);
}

void TPeerLoop::Read(TParked parked, uint64_t key, const TComplete& complete)
{
    char chunk[ReadChunkBytes];
    for (;;) {
        const ssize_t n = ::recv(parked.Peer->Fd(), chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Parked until more comes: an idle connection costs its socket and this entry.
            const int operation = key == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
            if (key == 0)
                key = NextKey_++;
            if (Watch(parked.Peer->Fd(), key, ParkedEvents, operation) == 0)
                Parked_.emplace(key, std::move(parked));
            return;
        }
        if (n <= 0)
            return; // the peer closed before its request ended, or reset
        parked.Received.append(chunk, static_cast<size_t>(n));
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
