#include "host/Listener.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include <asio.hpp>

#include "host/Connection.h"
#include "host/PeerAccess.h"
#include "host/RequestFraming.h"

namespace {

using asio::ip::tcp;

constexpr std::chrono::milliseconds AcceptRetryDelay{100};
constexpr std::chrono::milliseconds StopWait{5000};
constexpr size_t ReadChunkBytes = 4096;

/// A connection whose request is complete, as the worker writes to it. The socket stays
/// non-blocking from accept to close (switching modes costs a system call each way), so a full
/// send buffer is waited out here.
class TSocketConnection : public TConnection {
public:
    explicit TSocketConnection(tcp::socket& socket) : Socket_(socket) {}
    void Write(std::string_view bytes) override
    {
        while (!bytes.empty()) {
            asio::error_code error;
            const size_t sent = Socket_.write_some(asio::buffer(bytes.data(), bytes.size()), error);
            if (error == asio::error::would_block || error == asio::error::try_again)
                Socket_.wait(tcp::socket::wait_write);
            else if (error)
                throw std::system_error(error);
            bytes.remove_prefix(sent);
        }
    }

private:
    tcp::socket& Socket_;
};

/// Closes gracefully: bytes the peer sent after its request are read away first, so that the
/// close does not turn into a reset that could destroy the response on its way.
void CloseSocket(tcp::socket& socket)
{
    asio::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    char discard[1024];
    for (int i = 0; i < 64 && !ignored; ++i)
        socket.read_some(asio::buffer(discard), ignored);
    socket.close(ignored);
}

} // namespace

class TListener::Impl : public std::enable_shared_from_this<TListener::Impl> {
public:
    Impl(TMessageHandlerFactory factory, std::mutex& requestLock, std::shared_ptr<TPeerAccess> access)
        : Factory_(std::move(factory)), RequestLock_(requestLock), Access_(std::move(access))
    {
    }

    void Start(int port, const std::string& address);
    bool Stop();
    bool Active() const { return Active_; }
    uint16_t Port() const { return Port_; }

private:
    struct Session {
        explicit Session(tcp::socket s) : Socket(std::move(s)) {}
        tcp::socket Socket;
        std::string Received;
    };
    using SessionPtr = std::shared_ptr<Session>;

    struct Job {
        SessionPtr Session;
        std::string Request;
    };

    void Accept();
    void WaitForRequest(const SessionPtr& session);
    void ReadAvailable(const SessionPtr& session);
    void Drop(const SessionPtr& session);
    void WorkerLoop();
    void Handle(Job& job);

    TMessageHandlerFactory Factory_;
    std::mutex& RequestLock_;
    const std::shared_ptr<TPeerAccess> Access_;
    asio::io_context Io_;
    tcp::acceptor Acceptor_{Io_};
    tcp::endpoint Peer_; // filled by the pending accept, read on the network thread
    asio::steady_timer RetryTimer_{Io_};
    std::set<SessionPtr> Reading_; // touched on the network thread only
    char Chunk_[ReadChunkBytes];
    std::thread NetworkThread_;
    std::thread WorkerThread_;

    std::mutex QueueMutex_;
    std::condition_variable QueueChanged_;
    std::deque<Job> Queue_;
    bool Busy_ = false;
    bool Stopping_ = false;

    bool Active_ = false;
    uint16_t Port_ = 0;
};

void TListener::Impl::Start(int port, const std::string& address)
{
    if (Active_)
        throw std::runtime_error("The listener is already active.");
    if (port < 0 || port > 65535)
        throw std::runtime_error("Invalid port number " + std::to_string(port) + ".");
    asio::error_code error;
    const asio::ip::address host =
        address.empty() ? asio::ip::address_v4::any() : asio::ip::make_address(address, error);
    const tcp::endpoint local(host, static_cast<uint16_t>(port));
    if (!error)
        Acceptor_.open(local.protocol(), error);
    if (!error)
        Acceptor_.set_option(tcp::acceptor::reuse_address(true), error);
    // Dual-stack whatever the system's default, so that "::" means every local address.
    if (!error && host.is_v6())
        Acceptor_.set_option(asio::ip::v6_only(false), error);
    if (!error)
        Acceptor_.bind(local, error);
    if (!error)
        Acceptor_.listen(15, error);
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
    Accept();
    NetworkThread_ = std::thread([this] { Io_.run(); });
    // The worker keeps the listener's state alive: a handler that hangs past Stop() must not
    // outlive what it uses.
    WorkerThread_ = std::thread([self = shared_from_this()] { self->WorkerLoop(); });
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
            CloseSocket(job.Session->Socket);
        Queue_.clear();
    }
    QueueChanged_.notify_all();
    asio::post(Io_, [this] {
        asio::error_code ignored;
        Acceptor_.close(ignored);
        RetryTimer_.cancel();
        for (const SessionPtr& session : Reading_)
            session->Socket.close(ignored);
        Reading_.clear();
    });
    NetworkThread_.join();

    std::unique_lock lock(QueueMutex_);
    const bool ended = QueueChanged_.wait_for(lock, StopWait, [this] { return !Busy_; });
    lock.unlock();
    if (ended)
        WorkerThread_.join();
    else
        WorkerThread_.detach(); // a handler that hangs in the device cannot be interrupted
    return ended;
}

void TListener::Impl::Accept()
{
    Acceptor_.async_accept(Peer_, [this](const asio::error_code& error, tcp::socket socket) {
        if (error == asio::error::operation_aborted || !Acceptor_.is_open())
            return;
        if (error) {
            // Out of descriptors (or another passing failure): accepting again at once would spin.
            RetryTimer_.expires_after(AcceptRetryDelay);
            RetryTimer_.async_wait([this](const asio::error_code& e) {
                if (!e)
                    Accept();
            });
            return;
        }
        asio::error_code ignored;
        if (Access_ && !Access_->Admits(*Peer_.data())) { // refused: closed unread and unanswered
            socket.close(ignored);
            Accept();
            return;
        }
        socket.non_blocking(true, ignored);
        auto session = std::make_shared<Session>(std::move(socket));
        Reading_.insert(session);
        WaitForRequest(session);
        Accept();
    });
}

// An idle connection costs its socket and a pending wait: no buffer until bytes arrive.
void TListener::Impl::WaitForRequest(const SessionPtr& session)
{
    session->Socket.async_wait(tcp::socket::wait_read, [this, session](const asio::error_code& error) {
        if (error) {
            if (error != asio::error::operation_aborted)
                Drop(session);
            return;
        }
        ReadAvailable(session);
    });
}

void TListener::Impl::ReadAvailable(const SessionPtr& session)
{
    asio::error_code error;
    const size_t n = session->Socket.read_some(asio::buffer(Chunk_), error);
    if (error == asio::error::would_block || error == asio::error::try_again) {
        WaitForRequest(session);
        return;
    }
    if (error) { // the peer closed before its request ended, or reset
        Drop(session);
        return;
    }
    session->Received.append(Chunk_, n);
    size_t length = 0;
    switch (FindRequestEnd(session->Received, length)) {
    case TFrameStatus::NeedMore:
        WaitForRequest(session);
        return;
    case TFrameStatus::TooLong:
        Drop(session);
        return;
    case TFrameStatus::Complete:
        break;
    }
    Reading_.erase(session);
    session->Received.resize(length);
    Job job{session, std::move(session->Received)};
    {
        std::lock_guard lock(QueueMutex_);
        if (Stopping_)
            return;
        Queue_.push_back(std::move(job));
    }
    QueueChanged_.notify_one();
}

void TListener::Impl::Drop(const SessionPtr& session)
{
    Reading_.erase(session);
    asio::error_code ignored;
    session->Socket.close(ignored);
}

void TListener::Impl::WorkerLoop()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(QueueMutex_);
            QueueChanged_.wait(lock, [this] { return Stopping_ || !Queue_.empty(); });
            if (Stopping_)
                return;
            job = std::move(Queue_.front());
            Queue_.pop_front();
            Busy_ = true;
        }
        Handle(job);
        {
            std::lock_guard lock(QueueMutex_);
            Busy_ = false;
        }
        QueueChanged_.notify_all();
    }
}

void TListener::Impl::Handle(Job& job)
{
    tcp::socket& socket = job.Session->Socket;
    try {
        if (std::unique_ptr<TMessageHandler> handler = Factory_()) {
            const std::string text = DecodeRequest(job.Request);
            std::lock_guard lock(RequestLock_);
            if (const std::optional<std::string> response = handler->HandleRequest(text)) {
                TSocketConnection connection(socket);
                SendResponse(connection, *response);
            }
        }
    } catch (const std::exception& e) {
        // Bad requests are the handler's to answer or not; this is a fault of the program. The
        // connection closes unanswered and the listener goes on.
        std::fprintf(stderr, "lockgate: handling a request failed: %s\n", e.what());
    }
    CloseSocket(socket);
}

TListener::TListener(TMessageHandlerFactory factory, std::mutex& requestLock, std::shared_ptr<TPeerAccess> access)
    : Impl_(std::make_shared<Impl>(std::move(factory), requestLock, std::move(access)))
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
