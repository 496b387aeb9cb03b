#include "server/HttpFront.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include <httplib.h>

#include "net/SocketOptions.h"
#include "server/RequestGather.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t WakeKey = 0;
constexpr size_t BrowserThreads = 4;
constexpr size_t ProbeThreads = 2;
/// How long a stop lets the answers being sent leave before it cuts them.
constexpr std::chrono::seconds StopGrace{1};

/// Milliseconds from now to `deadline`, rounded up; 0 when it has passed.
int MsUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, 1 << 30));
}

} // namespace

struct THttpFront::TConnection {
    TConnection(THttpFront& front, std::unique_ptr<THttpTransport> transport, uint64_t key, TSocketEnd peer,
                TSocketEnd local)
        : Front(front), Transport(std::move(transport)), Key(key), Peer(*peer.Address), PeerPort(peer.Port),
          Local(local.Address ? local.Address->ToString() : ""), LocalPort(local.Port),
          Deadline(Clock::now() + front.Limits_.RequestRead)
    {
    }
    ~TConnection() { Front.Forget(*this); }
    TConnection(const TConnection&) = delete;
    TConnection& operator=(const TConnection&) = delete;

    THttpFront& Front;
    const std::unique_ptr<THttpTransport> Transport;
    const uint64_t Key;
    const TIpAddress Peer;
    const uint16_t PeerPort;
    const std::string Local;
    const uint16_t LocalPort;
    /// What has come and the server has not read yet: from `Consumed` on.
    std::string Received;
    size_t Consumed = 0;
    bool Handshaken = false;
    bool Registered = false;
    /// A byte of the request being read has come: its deadline runs.
    bool Begun = false;
    Clock::time_point Deadline;
};

/// A request as the server library reads it: the bytes the front gathered, then (a body it left to
/// the server) the connection itself until the request's deadline; the answer within its own.
class THttpFront::TStream : public httplib::Stream {
public:
    TStream(TConnection& connection, const TFrontLimits& limits, const TWakeEvent& stopped)
        : Connection_(connection), Limits_(limits), Stopped_(stopped)
    {
    }

    bool is_readable() const override
    {
        return Connection_.Consumed < Connection_.Received.size() || Wait(TPollFor::Reading, Connection_.Deadline);
    }
    bool is_writable() const override { return Wait(TPollFor::Writing, Clock::now() + Limits_.Write, false); }

    ssize_t read(char* into, size_t size) override
    {
        std::string& received = Connection_.Received;
        if (Connection_.Consumed < received.size()) {
            const size_t count = std::min(size, received.size() - Connection_.Consumed);
            std::memcpy(into, received.data() + Connection_.Consumed, count);
            Connection_.Consumed += count;
            return static_cast<ssize_t>(count);
        }
        for (;;) {
            const TIoResult result = Connection_.Transport->Receive({into, size});
            if (result.State == TIoResult::TState::Moved)
                return static_cast<ssize_t>(result.Bytes);
            if (result.State == TIoResult::TState::Closed)
                return 0;
            if (result.State != TIoResult::TState::NotNow
                || !Wait(Connection_.Transport->Waits(), Connection_.Deadline))
                return -1;
        }
    }

    ssize_t write(const char* bytes, size_t size) override
    {
        if (!WriteDeadline_)
            WriteDeadline_ = Clock::now() + Limits_.Write;
        for (size_t sent = 0; sent < size;) {
            const TIoResult result = Connection_.Transport->Send({bytes + sent, size - sent});
            if (result.State == TIoResult::TState::Moved)
                sent += result.Bytes;
            else if (result.State != TIoResult::TState::NotNow
                     || !Wait(Connection_.Transport->Waits(), *WriteDeadline_, false))
                return -1;
        }
        return static_cast<ssize_t>(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        ip = Connection_.Peer.ToString();
        port = Connection_.PeerPort;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        ip = Connection_.Local;
        port = Connection_.LocalPort;
    }
    socket_t socket() const override { return Connection_.Transport->Handle(); }

private:
    /// A stop ends a wait to read at once; an answer already made is still sent, for Stop to cut.
    bool Wait(TPollFor what, Clock::time_point deadline, bool stoppable = true) const
    {
        return WaitFor(Connection_.Transport->Handle(), what, MsUntil(deadline), stoppable ? &Stopped_ : nullptr)
               == TWaitEnd::Ready;
    }

    TConnection& Connection_;
    const TFrontLimits& Limits_;
    const TWakeEvent& Stopped_;
    std::optional<Clock::time_point> WriteDeadline_;
};

THttpFront::THttpFront(TPeerList allowed, SSL_CTX* tls, TServe serve, TFrontLimits limits)
    : Allowed_(std::move(allowed)), Tls_(tls), Serve_(std::move(serve)), Limits_(limits),
      Browsers_(std::make_unique<httplib::ThreadPool>(BrowserThreads)),
      Probes_(std::make_unique<httplib::ThreadPool>(ProbeThreads))
{
    Poller_.Add(Wake_, WakeKey);
    Thread_ = std::thread([this] { Loop(); });
}

THttpFront::~THttpFront()
{
    Stop();
}

void THttpFront::Take(TSocketHandle handle)
{
    TSocket socket(handle);
    const TSocketEnd peer = PeerEnd(handle);
    if (!peer.Address || (!Allowed_.Empty() && !Allowed_.Contains(*peer.Address)))
        return;
    if (MakeNonBlocking(handle) != 0)
        return;
    (void)NoDelay(handle);
    {
        std::lock_guard lock(Mutex_);
        if (Stopping_ || Open_.size() >= Limits_.Connections || Open_.count(*peer.Address) >= Limits_.PerAddress)
            return;
        Open_.insert(*peer.Address);
        Arrived_.push_back(std::make_shared<TConnection>(*this, THttpTransport::Make(std::move(socket), Tls_),
                                                         NextKey_++, peer, LocalEnd(handle)));
    }
    Wake_.Set();
}

void THttpFront::Stop()
{
    {
        std::lock_guard lock(Mutex_);
        if (Stopping_)
            return;
        Stopping_ = true;
    }
    Stopped_.Set();
    Wake_.Set();
    Thread_.join();
    {
        std::unique_lock lock(Mutex_);
        Idle_.wait_for(lock, StopGrace, [this] { return Serving_.empty(); });
        for (const TSocketHandle serving : Serving_)
            ShutDown(serving);
    }
    Browsers_->shutdown();
    Probes_->shutdown();
    std::vector<TConnectionPtr> arrived;
    {
        std::lock_guard lock(Mutex_);
        arrived.swap(Arrived_);
    }
}

void THttpFront::Loop()
{
    std::vector<uint64_t> keys(64);
    int timeoutMs = -1;
    for (;;) {
        const size_t ready = Poller_.Wait(keys, timeoutMs);
        std::vector<TConnectionPtr> arrived;
        {
            std::lock_guard lock(Mutex_);
            if (Stopping_)
                break;
            arrived.swap(Arrived_);
            Wake_.Clear();
        }
        for (TConnectionPtr& connection : arrived) {
            Waiting_[connection->Key] = connection;
            Advance(std::move(connection));
        }
        for (size_t i = 0; i < ready; ++i)
            if (const auto found = Waiting_.find(keys[i]); found != Waiting_.end())
                Advance(found->second);
        timeoutMs = CloseLate();
    }
    Waiting_.clear();
}

void THttpFront::Advance(TConnectionPtr connection)
{
    THttpTransport& transport = *connection->Transport;
    const auto wait = [&] {
        const TSocketHandle socket = transport.Handle();
        const int error = connection->Registered ? Poller_.Change(socket, connection->Key, transport.Waits())
                                                 : Poller_.Add(socket, connection->Key, transport.Waits());
        connection->Registered = true;
        if (error != 0)
            Waiting_.erase(connection->Key);
    };
    if (!connection->Handshaken) {
        const TIoResult shaken = transport.Handshake();
        if (shaken.State == TIoResult::TState::NotNow)
            return wait();
        if (shaken.State != TIoResult::TState::Moved)
            return (void)Waiting_.erase(connection->Key);
        connection->Handshaken = true;
    }
    for (;;) {
        const TGathered gathered = Gather(connection->Received, Limits_.MaxHead, Limits_.MaxBody);
        if (gathered.State == TGathered::TState::Ready)
            return Dispatch(connection, gathered.Probe);
        if (gathered.State == TGathered::TState::TooLarge)
            return (void)Waiting_.erase(connection->Key);
        char bytes[4096];
        const TIoResult received = transport.Receive(bytes);
        if (received.State == TIoResult::TState::NotNow)
            return wait();
        if (received.State != TIoResult::TState::Moved)
            return (void)Waiting_.erase(connection->Key);
        if (!connection->Begun) {
            connection->Begun = true;
            connection->Deadline = Clock::now() + Limits_.RequestRead;
        }
        connection->Received.append(bytes, received.Bytes);
    }
}

void THttpFront::Dispatch(const TConnectionPtr& connection, bool probe)
{
    if (connection->Registered)
        (void)Poller_.Change(connection->Transport->Handle(), connection->Key, TPollFor::Nothing);
    TConnectionPtr served = connection;
    Waiting_.erase(connection->Key);
    {
        std::lock_guard lock(Mutex_);
        if (Stopping_)
            return;
        Serving_.insert(served->Transport->Handle());
    }
    (probe ? Probes_ : Browsers_)->enqueue([this, served = std::move(served)]() mutable { Serve(std::move(served)); });
}

void THttpFront::Serve(TConnectionPtr connection)
{
    bool closed = false;
    bool served = false;
    {
        bool last = false;
        {
            std::lock_guard lock(Mutex_);
            last = Stopping_;
        }
        TStream stream(*connection, Limits_, Stopped_);
        served = Serve_(stream, last, closed);
    }
    connection->Received.erase(0, connection->Consumed);
    connection->Consumed = 0;
    {
        std::lock_guard lock(Mutex_);
        Serving_.erase(connection->Transport->Handle());
        Idle_.notify_all();
        if (!served || closed || Stopping_)
            return;
    }
    // Bytes already here are the next request, whose deadline runs; otherwise the idle wait.
    connection->Begun = !connection->Received.empty();
    connection->Deadline = Clock::now() + (connection->Begun ? Limits_.RequestRead : Limits_.Idle);
    Return(std::move(connection));
}

void THttpFront::Return(TConnectionPtr connection)
{
    {
        std::lock_guard lock(Mutex_);
        if (!Stopping_)
            Arrived_.push_back(std::move(connection));
    }
    Wake_.Set();
}

int THttpFront::CloseLate()
{
    const Clock::time_point now = Clock::now();
    int nextMs = -1;
    for (auto entry = Waiting_.begin(); entry != Waiting_.end();) {
        if (entry->second->Deadline <= now) {
            entry = Waiting_.erase(entry);
            continue;
        }
        const int ms = MsUntil(entry->second->Deadline);
        nextMs = nextMs < 0 ? ms : std::min(nextMs, ms);
        ++entry;
    }
    return nextMs;
}

void THttpFront::Forget(const TConnection& connection)
{
    std::lock_guard lock(Mutex_);
    if (const auto found = Open_.find(connection.Peer); found != Open_.end())
        Open_.erase(found);
}
