#include "host/Listener.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <asio.hpp>

#include "host/PeerAccess.h"
#include "host/PeerSocket.h"
#include "host/RequestFraming.h"

namespace {

using asio::ip::tcp;

constexpr std::chrono::milliseconds AcceptRetryDelay{100};
constexpr std::chrono::milliseconds StopWait{5000};
constexpr size_t ReadChunkBytes = 4096;
constexpr int AcceptBatch = 256;
// The kernel caps it at net.core.somaxconn. A short backlog makes a burst of peers wait a second
// or more in SYN retries.
constexpr int Backlog = 65535;

} // namespace

class TListener::Impl : public std::enable_shared_from_this<TListener::Impl> {
public:
    Impl(TMessageHandlerFactory factory, std::mutex& requestLock, TAnswerGate gate,
         std::shared_ptr<TPeerAccess> access)
        : Factory_(std::move(factory)), RequestLock_(requestLock), Gate_(std::move(gate)), Access_(std::move(access))
    {
    }

    void Start(int port, const std::string& address);
    bool Stop();
    bool Active() const { return Active_; }
    uint16_t Port() const { return Port_; }

private:
    /// A connection whose request is being read. Its descriptor is lent to an Asio socket only
    /// while the rest of the request is awaited: a request that came with the handshake costs no
    /// event registration.
    struct Session {
        explicit Session(int fd) : Peer(std::make_shared<TPeerSocket>(fd)) {}
        std::shared_ptr<TPeerSocket> Peer;
        std::optional<tcp::socket> Waiting;
        std::string Received;
    };
    using SessionPtr = std::shared_ptr<Session>;

    struct Job {
        std::shared_ptr<TPeerSocket> Peer;
        std::string Request;
    };

    /// Does a piece of the network's work under the network lock; then, unless the other thread
    /// is handling requests already, handles the queued ones on this thread.
    template <typename Work>
    void OnNetwork(Work&& work);
    void WaitForPeers();
    void AcceptAll();
    void ReadAvailable(const SessionPtr& session);
    void WaitForRequest(const SessionPtr& session);
    void EndWait(const SessionPtr& session);
    void HandleQueued();
    void Handle(Job& job);
    void RunThread(size_t index);

    TMessageHandlerFactory Factory_;
    std::mutex& RequestLock_;
    const TAnswerGate Gate_;
    const std::shared_ptr<TPeerAccess> Access_;
    asio::io_context Io_;
    tcp::acceptor Acceptor_{Io_};
    tcp Protocol_ = tcp::v4(); // the bound address's, for the accepted sockets
    asio::steady_timer RetryTimer_{Io_};
    /// The acceptor, the timer, the waiting sessions and the read buffer: both threads do
    /// network work, one at a time.
    std::mutex NetworkLock_;
    std::set<SessionPtr> Waiting_;
    char Chunk_[ReadChunkBytes];
    /// Either thread reads, and the one that completes a request handles it while the other takes
    /// over the network: no hand-over to a sleeping thread before a request is handled.
    std::array<std::thread, 2> Threads_;

    std::mutex QueueMutex_;
    std::condition_variable ThreadEnded_;
    std::deque<Job> Queue_;
    bool Busy_ = false;
    bool Stopping_ = false;
    std::array<bool, 2> Ended_{};

    bool Active_ = false;
    /// A stop ended with a request still being handled: its threads still use the event loop.
    bool Stuck_ = false;
    uint16_t Port_ = 0;
};

void TListener::Impl::Start(int port, const std::string& address)
{
    if (Active_)
        throw std::runtime_error("The listener is already active.");
    if (Stuck_)
        throw std::runtime_error("The listener cannot start again: a request of its last run is still being handled.");
    if (port < 0 || port > 65535)
        throw std::runtime_error("Invalid port number " + std::to_string(port) + ".");
    asio::error_code error;
    const asio::ip::address host =
        address.empty() ? asio::ip::address_v4::any() : asio::ip::make_address(address, error);
    const tcp::endpoint local(host, static_cast<uint16_t>(port));
    Protocol_ = local.protocol();
    if (!error)
        Acceptor_.open(Protocol_, error);
    if (!error)
        Acceptor_.set_option(tcp::acceptor::reuse_address(true), error);
    // Dual-stack whatever the system's default, so that "::" means every local address.
    if (!error && host.is_v6())
        Acceptor_.set_option(asio::ip::v6_only(false), error);
    if (!error)
        Acceptor_.bind(local, error);
    if (!error)
        Acceptor_.listen(Backlog, error);
    if (!error)
        Acceptor_.non_blocking(true, error);
    if (error) {
        asio::error_code ignored;
        Acceptor_.close(ignored);
        if (error == asio::error::address_in_use)
            throw std::runtime_error("Could not bind socket. Address and port are already in use.");
        throw std::runtime_error("Could not bind socket. " + error.message());
    }
    Port_ = Acceptor_.local_endpoint().port();
    Io_.restart();
    Stopping_ = false;
    Ended_ = {};
    WaitForPeers();
    // The threads keep the listener's state alive: a request that hangs past Stop() must not
    // outlive what it uses.
    for (size_t index = 0; index < Threads_.size(); ++index)
        Threads_[index] = std::thread([self = shared_from_this(), index] { self->RunThread(index); });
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
    asio::post(Io_, [this] {
        std::lock_guard network(NetworkLock_);
        asio::error_code ignored;
        Acceptor_.close(ignored);
        RetryTimer_.cancel();
        for (const SessionPtr& session : Waiting_)
            session->Waiting->release(ignored); // the session's peer socket closes it
        Waiting_.clear();
    });
    // With nothing left to wait for, both threads leave the event loop once the request being
    // handled has ended.
    std::unique_lock lock(QueueMutex_);
    const bool ended = ThreadEnded_.wait_for(lock, StopWait, [this] { return Ended_[0] && Ended_[1]; });
    lock.unlock();
    for (std::thread& thread : Threads_) {
        if (ended)
            thread.join();
        else
            thread.detach(); // a request that hangs in the device cannot be interrupted
    }
    Stuck_ = !ended;
    return ended;
}

void TListener::Impl::RunThread(size_t index)
{
    Io_.run();
    {
        std::lock_guard lock(QueueMutex_);
        Ended_[index] = true;
    }
    ThreadEnded_.notify_all();
}

template <typename Work>
void TListener::Impl::OnNetwork(Work&& work)
{
    {
        std::lock_guard network(NetworkLock_);
        work();
    }
    HandleQueued();
}

void TListener::Impl::WaitForPeers()
{
    Acceptor_.async_wait(tcp::acceptor::wait_read, [this](const asio::error_code& error) {
        if (error == asio::error::operation_aborted)
            return;
        OnNetwork([this] {
            if (Acceptor_.is_open())
                AcceptAll();
        });
    });
}

// Takes the connections waiting in the backlog, then waits for the next. A flood of peers still
// leaves the other connections and a stop their turn between batches.
void TListener::Impl::AcceptAll()
{
    for (int accepted = 0;; ++accepted) {
        if (accepted == AcceptBatch) {
            asio::post(Io_, [this] {
                OnNetwork([this] {
                    if (Acceptor_.is_open())
                        AcceptAll();
                });
            });
            return;
        }
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        const int fd = ::accept4(Acceptor_.native_handle(), reinterpret_cast<sockaddr*>(&peer), &length,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            if (Access_ && !Access_->Admits(reinterpret_cast<const sockaddr&>(peer)))
                ::close(fd); // refused: closed unread and unanswered
            else
                ReadAvailable(std::make_shared<Session>(fd));
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            WaitForPeers();
            return;
        }
        // Out of descriptors (or another passing failure): accepting again at once would spin.
        RetryTimer_.expires_after(AcceptRetryDelay);
        RetryTimer_.async_wait([this](const asio::error_code& e) {
            if (!e)
                OnNetwork([this] { AcceptAll(); });
        });
        return;
    }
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
            WaitForRequest(session);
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

// An idle connection costs its socket and a pending wait: no buffer until bytes arrive.
void TListener::Impl::WaitForRequest(const SessionPtr& session)
{
    if (!session->Waiting) {
        asio::error_code error;
        session->Waiting.emplace(Io_);
        session->Waiting->assign(Protocol_, session->Peer->Fd(), error);
        if (error) {
            session->Waiting.reset();
            return; // the session and its descriptor go
        }
        Waiting_.insert(session);
    }
    session->Waiting->async_wait(tcp::socket::wait_read, [this, session](const asio::error_code& error) {
        if (error == asio::error::operation_aborted)
            return;
        OnNetwork([&] {
            if (error)
                EndWait(session);
            else
                ReadAvailable(session);
        });
    });
}

// Takes the descriptor back from the event loop; the session's peer socket owns it again.
void TListener::Impl::EndWait(const SessionPtr& session)
{
    if (!session->Waiting)
        return;
    asio::error_code ignored;
    session->Waiting->release(ignored);
    session->Waiting.reset();
    Waiting_.erase(session);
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
        lock.unlock();
        Handle(job);
        lock.lock();
        Busy_ = false;
    }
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
    auto answer = [peer = std::move(job.Peer), response = std::move(response)] {
        if (response)
            SendResponse(*peer, *response);
        peer->CloseGracefully();
    };
    if (Gate_)
        Gate_(std::move(answer));
    else
        answer();
}

TListener::TListener(TMessageHandlerFactory factory, std::mutex& requestLock, TAnswerGate gate,
                     std::shared_ptr<TPeerAccess> access)
    : Impl_(std::make_shared<Impl>(std::move(factory), requestLock, std::move(gate), std::move(access)))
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
