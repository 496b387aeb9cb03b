#include "host/Listener.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

#include <asio.hpp>

#include "base/Descriptor.h"
#include "host/ConnectionBudget.h"
#include "host/Outbox.h"
#include "host/PeerAccess.h"
#include "host/PeerSocket.h"
#include "host/RequestFraming.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds AcceptRetryDelay{100};
constexpr std::chrono::milliseconds StopWait{5000};
// A request handled for longer than this has the other thread take over the network meanwhile.
constexpr std::chrono::milliseconds ReliefDelay{20};
// How often the relieving thread looks whether the request has ended.
constexpr std::chrono::milliseconds ReliefPoll{50};
constexpr size_t ReadChunkBytes = 4096;
constexpr int MaxEvents = 64;
// The kernel caps it at net.core.somaxconn. A short backlog makes a burst of peers wait a second
// or more in SYN retries.
constexpr int Backlog = 65535;
// Accepted sockets take these from the listening one: a peer that vanished without a word is
// given up after about two minutes of silence, and its descriptor goes.
constexpr int KeepAliveIdleSeconds = 60;
constexpr int KeepAliveIntervalSeconds = 10;
constexpr int KeepAliveProbes = 6;

// Keys of the event loop's registrations; a waiting connection's key is never reused.
constexpr uint64_t ListenKey = 0;
constexpr uint64_t StopKey = 1;
constexpr uint64_t FirstSessionKey = 2;

int Checked(int result, const char* what)
{
    if (result < 0)
        throw std::runtime_error(std::string("无法开始监听：") + what + ": " + std::strerror(errno));
    return result;
}

// Takes the next peer waiting at `listening`, with its address in `peer`; accept4's result.
int AcceptPeer(int listening, sockaddr_storage& peer)
{
    socklen_t length = sizeof peer;
    return ::accept4(listening, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
}

asio::error_code KeepPeersAlive(int fd)
{
    const std::pair<int, int> options[] = {{SOL_SOCKET, SO_KEEPALIVE},
                                           {IPPROTO_TCP, TCP_KEEPIDLE},
                                           {IPPROTO_TCP, TCP_KEEPINTVL},
                                           {IPPROTO_TCP, TCP_KEEPCNT}};
    const int values[] = {1, KeepAliveIdleSeconds, KeepAliveIntervalSeconds, KeepAliveProbes};
    for (size_t i = 0; i < std::size(values); ++i)
        if (::setsockopt(fd, options[i].first, options[i].second, &values[i], sizeof values[i]) != 0)
            return asio::error_code(errno, asio::system_category());
    return {};
}

int MillisecondsUntil(Clock::time_point when)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now()).count();
    return static_cast<int>(std::max<decltype(left)>(left, 0));
}

} // namespace

class TListener::Impl : public std::enable_shared_from_this<TListener::Impl> {
public:
    Impl(TMessageHandlerFactory factory, std::mutex& requestLock, TAnswerGate gate,
         std::shared_ptr<TPeerAccess> access, std::shared_ptr<TLog> log)
        : Factory_(std::move(factory)), RequestLock_(requestLock), Gate_(std::move(gate)),
          Access_(std::move(access)), Log_(std::move(log))
    {
    }

    void Start(int port, const std::string& address);
    bool Stop();
    bool Active() const { return Active_; }
    uint16_t Port() const { return Port_; }

private:
    /// A connection whose request is being read. It is registered with the event loop only while
    /// the rest of its request is awaited: a request that came with the handshake costs none.
    struct Session {
        Session(int fd, std::shared_ptr<TConnectionBudget> budget)
            : Peer(std::make_shared<TPeerSocket>(fd, std::move(budget)))
        {
        }
        std::shared_ptr<TPeerSocket> Peer;
        std::string Received;
        uint64_t Key = 0; // 0 while not registered
    };
    using SessionPtr = std::shared_ptr<Session>;

    struct Job {
        std::shared_ptr<TPeerSocket> Peer;
        std::string Request;
    };

    int BindListeningSocket(int port, const std::string& address);
    /// epoll_ctl's result.
    int Watch(int fd, uint64_t key, uint32_t events, int operation = EPOLL_CTL_ADD);
    void RunNetwork();
    void RunRelief();
    bool WaitForRelief();
    bool Handling();
    void WaitAndServe(int timeoutMs);
    bool AcceptWaiting();
    void AcceptOne();
    void Accepted(int fd, const sockaddr_storage& peer);
    bool SetListenBlocking(bool blocking);
    void PauseAccepting();
    void SetRelieving(bool relieving);
    void ReadAvailable(const SessionPtr& session);
    void EndWait(const SessionPtr& session);
    void HandleQueued();
    void ExpectReliefAt(Clock::time_point when);
    void Handle(Job& job);
    bool MoreWaiting();
    void EndThread(size_t index);

    TMessageHandlerFactory Factory_;
    std::mutex& RequestLock_;
    const TAnswerGate Gate_;
    const std::shared_ptr<TPeerAccess> Access_;
    const std::shared_ptr<TLog> Log_;

    // One run's descriptors, made by Start.
    std::optional<TDescriptor> Epoll_;
    std::optional<TDescriptor> StopEvent_;  // readable from Stop on, waking every thread
    std::optional<TDescriptor> ReliefTimer_;
    /// Finishes the run's answers that did not fit in their sockets.
    std::shared_ptr<TOutbox> Outbox_;
    /// The run's connections, counted against the descriptors they may take.
    std::shared_ptr<TConnectionBudget> Budget_;

    /// The listening socket, the waiting connections and the read buffer: both threads may do
    /// network work, one at a time.
    std::mutex NetworkLock_;
    std::optional<TDescriptor> ListenSocket_;
    /// The listening socket blocks in accept: only while the network thread waits there.
    bool ListenBlocking_ = false;
    /// The relief thread is on the network.
    bool Relieving_ = false;
    std::unordered_map<uint64_t, SessionPtr> Waiting_;
    uint64_t NextKey_ = FirstSessionKey;
    /// Accepting paused, until then: the budget is spent, or accept failed (out of descriptors).
    std::optional<Clock::time_point> AcceptRetry_;
    char Chunk_[ReadChunkBytes];

    /// The network thread waits for peers, reads and handles what it read. While it has been
    /// handling one request for ReliefDelay, the relief thread accepts and reads in its place, so
    /// that a request stuck in the device stops no one from connecting; otherwise the relief thread
    /// sleeps, and a request costs no hand-over between threads.
    std::array<std::thread, 2> Threads_;
    std::atomic<bool> Stopping_ = false;

    std::mutex QueueMutex_;
    std::condition_variable ThreadEnded_;
    std::deque<Job> Queue_;
    bool Busy_ = false;
    Clock::time_point HandlingSince_;
    Clock::time_point ReliefArmedFor_;
    std::array<bool, 2> Ended_{};

    bool Active_ = false;
    /// A stop ended with a request still being handled: its threads still use the descriptors.
    bool Stuck_ = false;
    uint16_t Port_ = 0;
};

int TListener::Impl::BindListeningSocket(int port, const std::string& address)
{
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io);
    asio::error_code error;
    const asio::ip::address host =
        address.empty() ? asio::ip::address_v4::any() : asio::ip::make_address(address, error);
    const asio::ip::tcp::endpoint local(host, static_cast<uint16_t>(port));
    if (!error)
        acceptor.open(local.protocol(), error);
    if (!error)
        acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true), error);
    // Dual-stack whatever the system's default, so that "::" means every local address.
    if (!error && host.is_v6())
        acceptor.set_option(asio::ip::v6_only(false), error);
    if (!error)
        acceptor.bind(local, error);
    if (!error)
        error = KeepPeersAlive(acceptor.native_handle());
    if (!error)
        acceptor.listen(Backlog, error);
    if (!error)
        acceptor.non_blocking(true, error);
    if (error) {
        if (error == asio::error::address_in_use)
            throw std::runtime_error("Could not bind socket. Address and port are already in use.");
        throw std::runtime_error("Could not bind socket. " + error.message());
    }
    Port_ = acceptor.local_endpoint().port();
    return acceptor.release();
}

void TListener::Impl::Start(int port, const std::string& address)
{
    if (Active_)
        throw std::runtime_error("监听已在运行。");
    if (Stuck_)
        throw std::runtime_error("监听无法再次启动：上次运行的一个请求仍在处理中。");
    if (port < 0 || port > 65535)
        throw std::runtime_error("Invalid port number " + std::to_string(port) + ".");
    ListenSocket_.emplace(BindListeningSocket(port, address));
    try {
        Epoll_.emplace(Checked(::epoll_create1(EPOLL_CLOEXEC), "epoll_create1"));
        StopEvent_.emplace(Checked(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK), "eventfd"));
        ReliefTimer_.emplace(
            Checked(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK), "timerfd_create"));
        // Level-triggered: each wait takes one peer, and the next wait reports the rest.
        Checked(Watch(ListenSocket_->Fd(), ListenKey, EPOLLIN), "epoll_ctl");
        Checked(Watch(StopEvent_->Fd(), StopKey, EPOLLIN), "epoll_ctl");
        Outbox_ = std::make_shared<TOutbox>(Log_);
    } catch (...) {
        ListenSocket_.reset();
        throw;
    }
    // Measured last, so that the run's own descriptors count as taken.
    Budget_ = TConnectionBudget::OfThisProcess();
    Stopping_ = false;
    ListenBlocking_ = false;
    AcceptRetry_.reset();
    Relieving_ = false;
    Ended_ = {};
    Busy_ = false;
    ReliefArmedFor_ = {};
    // The threads keep the listener's state alive: a request that hangs past Stop() must not
    // outlive what it uses.
    Threads_[0] = std::thread([self = shared_from_this()] {
        self->RunNetwork();
        self->EndThread(0);
    });
    Threads_[1] = std::thread([self = shared_from_this()] {
        self->RunRelief();
        self->EndThread(1);
    });
    Active_ = true;
}

bool TListener::Impl::Stop()
{
    if (!Active_)
        return true;
    Active_ = false;
    {
        std::lock_guard lock(QueueMutex_);
        Stopping_ = true;
        // Requests not yet begun are dropped with their connections.
        for (Job& job : Queue_)
            job.Peer->CloseGracefully();
        Queue_.clear();
    }
    {
        std::lock_guard network(NetworkLock_);
        // Stops listening and ends a wait in accept; the descriptor itself is closed below, under
        // this lock, which a thread takes before it uses the descriptor.
        ::shutdown(ListenSocket_->Fd(), SHUT_RDWR);
        Waiting_.clear(); // their peer sockets close the connections
    }
    // Never read: it stays readable and wakes every wait from now on.
    (void)!::eventfd_write(StopEvent_->Fd(), 1);
    // Both threads end once the request being handled has ended.
    std::unique_lock lock(QueueMutex_);
    const bool ended = ThreadEnded_.wait_for(lock, StopWait, [this] { return Ended_[0] && Ended_[1]; });
    lock.unlock();
    for (std::thread& thread : Threads_) {
        if (ended)
            thread.join();
        else
            thread.detach(); // a request that hangs in the device cannot be interrupted
    }
    if (ended) {
        ReliefTimer_.reset();
        StopEvent_.reset();
        Epoll_.reset();
    }
    // Unfinished answers are dropped, and so is what a later answer (a stuck request's, or one
    // waiting to be durable) cannot send at once: every connection closes.
    Outbox_->Stop();
    {
        std::lock_guard network(NetworkLock_);
        ListenSocket_.reset();
    }
    Stuck_ = !ended;
    return ended;
}

void TListener::Impl::EndThread(size_t index)
{
    {
        std::lock_guard lock(QueueMutex_);
        Ended_[index] = true;
    }
    ThreadEnded_.notify_all();
}

int TListener::Impl::Watch(int fd, uint64_t key, uint32_t events, int operation)
{
    epoll_event event{};
    event.events = events;
    event.data.u64 = key;
    return ::epoll_ctl(Epoll_->Fd(), operation, fd, &event);
}

void TListener::Impl::RunNetwork()
{
    while (!Stopping_) {
        if (!AcceptWaiting())
            WaitAndServe(-1);
        HandleQueued();
    }
}

void TListener::Impl::RunRelief()
{
    while (WaitForRelief()) {
        SetRelieving(true);
        while (!Stopping_ && Handling()) {
            WaitAndServe(static_cast<int>(ReliefPoll.count()));
            HandleQueued();
        }
        SetRelieving(false);
    }
}

void TListener::Impl::SetRelieving(bool relieving)
{
    std::lock_guard network(NetworkLock_);
    Relieving_ = relieving;
}

// Sleeps until a request has been handled for ReliefDelay; false once the listener stops.
bool TListener::Impl::WaitForRelief()
{
    for (;;) {
        std::array<pollfd, 2> wake{{{ReliefTimer_->Fd(), POLLIN, 0}, {StopEvent_->Fd(), POLLIN, 0}}};
        if (::poll(wake.data(), wake.size(), -1) < 0 && errno != EINTR)
            return false;
        if (Stopping_)
            return false;
        uint64_t expirations = 0;
        (void)!::read(ReliefTimer_->Fd(), &expirations, sizeof expirations);
        std::lock_guard lock(QueueMutex_);
        if (!Busy_)
            continue;
        const Clock::time_point due = HandlingSince_ + ReliefDelay;
        if (Clock::now() >= due)
            return true;
        ExpectReliefAt(due);
    }
}

bool TListener::Impl::Handling()
{
    std::lock_guard lock(QueueMutex_);
    return Busy_;
}

// Waits up to `timeoutMs` (-1: without limit) for the network, then does what it reported.
void TListener::Impl::WaitAndServe(int timeoutMs)
{
    {
        std::lock_guard network(NetworkLock_);
        // Both threads may take peers from it now: neither may block there.
        SetListenBlocking(false);
        if (AcceptRetry_) {
            const int retryMs = MillisecondsUntil(*AcceptRetry_);
            timeoutMs = timeoutMs < 0 ? retryMs : std::min(timeoutMs, retryMs);
        }
    }
    std::array<epoll_event, MaxEvents> events;
    const int count = ::epoll_wait(Epoll_->Fd(), events.data(), MaxEvents, timeoutMs);
    std::lock_guard network(NetworkLock_);
    if (Stopping_)
        return;
    for (int i = 0; i < count; ++i) {
        const uint64_t key = events[i].data.u64;
        if (key == ListenKey) {
            AcceptOne();
        } else if (key != StopKey) {
            // Absent when the session ended meanwhile.
            if (const auto waiting = Waiting_.find(key); waiting != Waiting_.end())
                ReadAvailable(SessionPtr(waiting->second));
        }
    }
    if (AcceptRetry_ && Clock::now() >= *AcceptRetry_)
        AcceptRetry_ = !Budget_->Full() && Watch(ListenSocket_->Fd(), ListenKey, EPOLLIN) == 0
                           ? std::nullopt
                           : std::optional(Clock::now() + AcceptRetryDelay);
}

// While nothing else needs watching (no connection waits for the rest of its request, accepting
// is not paused, the relief thread is off the network), the network thread waits for the next peer
// in accept itself: a call less per connection than an event wait first. False when something else
// needs watching.
bool TListener::Impl::AcceptWaiting()
{
    int listening = -1;
    {
        std::lock_guard network(NetworkLock_);
        if (Stopping_ || !ListenSocket_ || !Waiting_.empty() || AcceptRetry_ || Relieving_)
            return false;
        if (!SetListenBlocking(true))
            return false;
        listening = ListenSocket_->Fd();
    }
    // The relief thread cannot start meanwhile: it does so only while a request is handled. Stop
    // shuts the socket down, which ends the wait.
    sockaddr_storage peer{};
    const int fd = AcceptPeer(listening, peer);
    std::lock_guard network(NetworkLock_);
    if (Stopping_) {
        if (fd >= 0)
            ::close(fd);
        return true;
    }
    Accepted(fd, peer);
    return true;
}

void TListener::Impl::AcceptOne()
{
    if (!ListenSocket_ || AcceptRetry_)
        return;
    sockaddr_storage peer{};
    const int fd = AcceptPeer(ListenSocket_->Fd(), peer);
    Accepted(fd, peer);
}

// What accept gave: a peer to judge and read, or a failure, which may pause accepting. Called
// with NetworkLock_ held.
void TListener::Impl::Accepted(int fd, const sockaddr_storage& peer)
{
    if (fd >= 0) {
        if (Access_ && !Access_->Admits(reinterpret_cast<const sockaddr&>(peer)))
            ::close(fd); // refused: closed unread and unanswered
        else
            ReadAvailable(std::make_shared<Session>(fd, Budget_));
        // Connections close on other threads too: whether some have is looked at on each retry.
        if (Budget_->Full())
            PauseAccepting();
        return;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)
        return;
    // Out of descriptors (or another passing failure): the peer stays in the backlog, and
    // waiting for it again at once would spin.
    PauseAccepting();
}

// Peers wait in the backlog meanwhile. Called with NetworkLock_ held.
void TListener::Impl::PauseAccepting()
{
    ::epoll_ctl(Epoll_->Fd(), EPOLL_CTL_DEL, ListenSocket_->Fd(), nullptr);
    AcceptRetry_ = Clock::now() + AcceptRetryDelay;
}

// Whether the listening socket is in that mode now. Called with NetworkLock_ held.
bool TListener::Impl::SetListenBlocking(bool blocking)
{
    if (ListenBlocking_ != blocking && ListenSocket_) {
        int nonBlocking = blocking ? 0 : 1;
        if (::ioctl(ListenSocket_->Fd(), FIONBIO, &nonBlocking) == 0)
            ListenBlocking_ = blocking;
    }
    return ListenBlocking_ == blocking;
}

// Reads until the request is complete or nothing more has arrived; the request has often come
// with the handshake, and then no event wait is needed at all.
void TListener::Impl::ReadAvailable(const SessionPtr& session)
{
    const int fd = session->Peer->Fd();
    for (;;) {
        const ssize_t n = ::recv(fd, Chunk_, sizeof Chunk_, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // An idle connection costs its socket and a one-shot registration: no buffer until
            // bytes arrive.
            const bool registered = session->Key != 0;
            if (!registered)
                session->Key = NextKey_++;
            if (Watch(fd, session->Key, EPOLLIN | EPOLLRDHUP | EPOLLONESHOT,
                      registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD) == 0)
                Waiting_.emplace(session->Key, session);
            else
                EndWait(session); // the session and its descriptor go
            return;
        }
        if (n <= 0) { // the peer closed before its request ended, or reset
            EndWait(session);
            return;
        }
        session->Received.append(Chunk_, static_cast<size_t>(n));
        size_t length = 0;
        switch (FindRequestEnd(session->Received, length)) {
        case TFrameStatus::NeedMore:
            continue;
        case TFrameStatus::TooLong:
            EndWait(session);
            return;
        case TFrameStatus::Complete:
            break;
        }
        EndWait(session);
        session->Received.resize(length);
        {
            std::lock_guard lock(QueueMutex_);
            if (Stopping_)
                return;
            Queue_.push_back({session->Peer, std::move(session->Received)});
        }
        return;
    }
}

// The one-shot registration has fired and is not renewed; the descriptor leaves the event loop
// when it is closed.
void TListener::Impl::EndWait(const SessionPtr& session)
{
    if (session->Key != 0)
        Waiting_.erase(session->Key);
}

// Requests are handled one at a time, in the order they were queued: a thread that finds the
// other one handling leaves its request in the queue for it.
void TListener::Impl::HandleQueued()
{
    std::unique_lock lock(QueueMutex_);
    if (Busy_)
        return;
    while (!Queue_.empty() && !Stopping_) {
        Job job = std::move(Queue_.front());
        Queue_.pop_front();
        Busy_ = true;
        HandlingSince_ = Clock::now();
        // The timer is moved only when it would fire too early: short requests cost no call.
        if (ReliefArmedFor_ < HandlingSince_ + ReliefDelay / 2)
            ExpectReliefAt(HandlingSince_ + ReliefDelay);
        lock.unlock();
        Handle(job);
        lock.lock();
        Busy_ = false;
    }
}

// Wakes the relief thread at `when`. Called with QueueMutex_ held.
void TListener::Impl::ExpectReliefAt(Clock::time_point when)
{
    const auto sinceEpoch = when.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
    itimerspec due{};
    due.it_value.tv_sec = seconds.count();
    due.it_value.tv_nsec = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - seconds).count();
    ::timerfd_settime(ReliefTimer_->Fd(), TFD_TIMER_ABSTIME, &due, nullptr);
    ReliefArmedFor_ = when;
}

void TListener::Impl::Handle(Job& job)
{
    std::optional<std::string> response;
    try {
        if (std::unique_ptr<TMessageHandler> handler = Factory_()) {
            const std::string text = DecodeRequest(job.Request);
            std::lock_guard lock(RequestLock_);
            response = handler->HandleRequest(text);
        }
    } catch (const std::exception& e) {
        // Bad requests are the handler's to answer or not; this is a fault of the program. The
        // connection closes unanswered and the listener goes on.
        std::fprintf(stderr, "lockgate: handling a request failed: %s\n", e.what());
    }
    auto answer = [peer = std::move(job.Peer), response = std::move(response), outbox = Outbox_]() mutable {
        if (response)
            SendResponse(*peer, *response);
        outbox->Close(std::move(peer));
    };
    if (Gate_)
        Gate_(std::move(answer), [this] { return MoreWaiting(); });
    else
        answer();
}

// Whether a request is queued, or a peer waits in the backlog: while requests are handled, peers
// wait there rather than being read early.
bool TListener::Impl::MoreWaiting()
{
    {
        std::lock_guard lock(QueueMutex_);
        if (!Queue_.empty())
            return true;
    }
    std::lock_guard network(NetworkLock_);
    tcp_info info{};
    socklen_t length = sizeof info;
    // On a listening socket the count of connections not yet accepted.
    return ListenSocket_ && ::getsockopt(ListenSocket_->Fd(), IPPROTO_TCP, TCP_INFO, &info, &length) == 0 &&
           info.tcpi_unacked > 0;
}

TListener::TListener(TMessageHandlerFactory factory, std::mutex& requestLock, TAnswerGate gate,
                     std::shared_ptr<TPeerAccess> access, std::shared_ptr<TLog> log)
    : Impl_(std::make_shared<Impl>(std::move(factory), requestLock, std::move(gate), std::move(access),
                                   std::move(log)))
{
}

TListener::~TListener()
{
    Impl_->Stop();
}

void TListener::Start(int port, const std::string& address)
{
    Impl_->Start(port, address);
}

bool TListener::Stop()
{
    return Impl_->Stop();
}

bool TListener::Active() const
{
    return Impl_->Active();
}

uint16_t TListener::Port() const
{
    return Impl_->Port();
}
