#include "fias/FiasPort.h"

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include "base/Clock.h"
#include "base/Log.h"
#include "fias/FiasAnswer.h"
#include "fias/FiasKeyHandler.h"
#include "fias/FiasLink.h"
#include "net/IpAddress.h"
#include "net/ListeningSocket.h"
#include "net/PeerAccess.h"
#include "net/TcpConnect.h"
#include "server/InterfaceRun.h"
#include "server/Listener.h"
#include "server/RequestLane.h"

namespace {

/// How long the PMS may leave an answer untaken, and a connection attempt unanswered.
constexpr int PeerBoundMs = 10000;
constexpr size_t ReadChunkBytes = 4096;

/// No connection.
TDescriptor None()
{
    return TDescriptor(-1);
}

std::string SystemError(int error)
{
    return std::strerror(error);
}

/// "address:port" of a socket address.
std::string PeerName(const sockaddr_storage& address)
{
    const std::optional<TIpAddress> ip = TIpAddress::FromSocketAddress(reinterpret_cast<const sockaddr&>(address));
    const in_port_t port = address.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6&>(address).sin6_port
                                                         : reinterpret_cast<const sockaddr_in&>(address).sin_port;
    const std::string host = ip ? ip->ToString() : "?";
    return (ip && !ip->IsV4() ? "[" + host + "]" : host) + ":" + std::to_string(ntohs(port));
}

/// Polls `fds` for up to `timeoutMs`, again after a signal: the count ready, 0 on the timeout.
int PollAll(pollfd* fds, nfds_t count, int timeoutMs)
{
    int ready = 0;
    do
        ready = ::poll(fds, count, timeoutMs);
    while (ready < 0 && errno == EINTR);
    return ready;
}

/// A key request on the request lane. Its answer is given once what it wrote is durable, through
/// an event the link's thread waits on beside its stop.
class TFiasCarry : public TLaneJob, public std::enable_shared_from_this<TFiasCarry> {
public:
    TFiasCarry(std::shared_ptr<TFiasKeyHandler> handler, TFiasRecord request)
        : Handler_(std::move(handler)), Request_(std::move(request)), Ready_(::eventfd(0, EFD_CLOEXEC))
    {
        if (Ready_.Fd() < 0)
            throw std::runtime_error("eventfd: " + SystemError(errno));
    }

    std::function<void()> Run() override
    {
        TFiasRecord answer;
        try {
            answer = Handler_->Handle(Request_);
        } catch (const std::exception& e) {
            // A fault of the program, not of the request: the PMS still gets its one answer.
            TFiasOutcome outcome;
            outcome.ClearText = std::string("内部错误：") + e.what();
            answer = KeyAnswer(Request_, outcome, Clock::Now());
        }
        Note_ = {Request_.Type, Request_.Field("RN").value_or(""), answer.Field("AS").value_or(""), "FIAS"};
        return [self = shared_from_this(), answer = std::move(answer)] { self->Give(answer); };
    }

    void Drop() override { Give(std::nullopt); }
    TRequestNote Note() const override { return Note_; }

    int Ready() const { return Ready_.Fd(); }
    /// The answer once Ready; none when the lane dropped the request.
    std::optional<TFiasRecord> Take()
    {
        std::lock_guard lock(Mutex_);
        return std::move(Answer_);
    }

private:
    void Give(std::optional<TFiasRecord> answer)
    {
        {
            std::lock_guard lock(Mutex_);
            Answer_ = std::move(answer);
        }
        (void)!::eventfd_write(Ready_.Fd(), 1);
    }

    const std::shared_ptr<TFiasKeyHandler> Handler_;
    const TFiasRecord Request_;
    TDescriptor Ready_;
    std::mutex Mutex_;
    std::optional<TFiasRecord> Answer_;
    TRequestNote Note_;
};

} // namespace

TFiasPort::TFiasPort(const TFiasSetting& setting)
    : Setting_(setting), StopEvent_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (StopEvent_.Fd() < 0)
        throw std::runtime_error("eventfd: " + SystemError(errno));
}

TFiasPort::~TFiasPort()
{
    Stop();
}

void TFiasPort::Start(TInterfaceRun& run)
{
    Context_ = run.Context();
    Lane_ = &run.Listener();
    // A refusal log of its own: the listener's is not shared between threads.
    Access_ = run.PeerAccess();
    Report_ = run.Output().ShowLine;
    Handler_ = std::make_shared<TFiasKeyHandler>(Context_, Setting_.CheckOutTime,
                                                 TFiasDesks(Setting_.KeyCoder, Setting_.Desks));
    if (Setting_.Mode == TFiasSetting::TMode::Server) {
        Listening_ = TDescriptor(BindListeningSocket(Setting_.Port, run.Setting().Access.ListenAddress));
        Port_ = BoundPort(Listening_.Fd());
    } else {
        Port_ = Setting_.Port;
    }
    Thread_ = std::thread([this] { Run(); });
}

void TFiasPort::Stop()
{
    if (!Thread_.joinable())
        return;
    // Never read: every wait from now on ends at once.
    (void)!::eventfd_write(StopEvent_.Fd(), 1);
    Thread_.join();
    Listening_ = None();
}

std::vector<std::string> TFiasPort::Lines() const
{
    return {Setting_.Mode == TFiasSetting::TMode::Server
                ? "FIAS 链路在端口 " + std::to_string(Port_) + " 等待 PMS 连接"
                : "FIAS 链路连接 PMS " + Setting_.Host + ":" + std::to_string(Setting_.Port)};
}

std::string TFiasPort::Unavailable() const
{
    return "FIAS 端口 " + std::to_string(Setting_.Port) + " 无法使用";
}

std::string TFiasPort::State() const
{
    const std::string link = Setting_.Mode == TFiasSetting::TMode::Server
                                 ? "FIAS 服务端 端口 " + std::to_string(Port_)
                                 : "FIAS 客户端 " + Setting_.Host + ":" + std::to_string(Port_);
    std::lock_guard lock(StateMutex_);
    return link + (Linked_.empty() ? "：未连接" : "：已连接 " + Linked_);
}

void TFiasPort::Run()
{
    const bool server = Setting_.Mode == TFiasSetting::TMode::Server;
    while (!StopWithin(0)) {
        TDescriptor peer = server ? Accept() : Connect();
        // A PMS that replaces the linked one is served next.
        while (peer.Fd() >= 0)
            peer = Serve(std::move(peer));
        // Client: connect again after the pause the setting gives.
        if (!server && StopWithin(Setting_.RetrySeconds * 1000))
            break;
    }
}

bool TFiasPort::StopWithin(int timeoutMs)
{
    pollfd stop{StopEvent_.Fd(), POLLIN, 0};
    return PollAll(&stop, 1, timeoutMs) > 0;
}

TDescriptor TFiasPort::Accept()
{
    pollfd fds[] = {{StopEvent_.Fd(), POLLIN, 0}, {Listening_.Fd(), POLLIN, 0}};
    for (;;) {
        if (PollAll(fds, 2, -1) < 0 || fds[0].revents != 0)
            return None();
        if (TDescriptor peer = AcceptOne(); peer.Fd() >= 0)
            return peer;
    }
}

TDescriptor TFiasPort::AcceptOne()
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    TDescriptor peer(::accept4(Listening_.Fd(), reinterpret_cast<sockaddr*>(&address), &length,
                               SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (peer.Fd() < 0) {
        // Out of descriptors: the PMS waits in the backlog a moment rather than the thread spinning.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
            StopWithin(100);
        return None();
    }
    if (Access_ && !Access_->Admits(reinterpret_cast<const sockaddr&>(address)))
        return None();
    SetLinked(PeerName(address));
    return peer;
}

TDescriptor TFiasPort::Connect()
{
    const std::string pms = Setting_.Host + ":" + std::to_string(Setting_.Port);
    auto failed = [this, &pms](const std::string& why) {
        if (why != LastFailure_)
            Tell("FIAS 链路：PMS " + pms + " " + why + "，每 " + std::to_string(Setting_.RetrySeconds) + " 秒重试一次");
        LastFailure_ = why;
        return None();
    };
    std::string why;
    TDescriptor peer = StartConnect(Setting_.Host, Setting_.Port, why);
    if (peer.Fd() < 0)
        return failed(why);
    pollfd fds[] = {{StopEvent_.Fd(), POLLIN, 0}, {peer.Fd(), POLLOUT, 0}};
    const int ready = PollAll(fds, 2, PeerBoundMs);
    if (fds[0].revents != 0)
        return None();
    if (ready == 0)
        return failed(std::to_string(PeerBoundMs / 1000) + " 秒内没有应答");
    if (const int error = ConnectError(peer.Fd()); error != 0)
        return failed("无法连接：" + SystemError(error));
    KeepAlive(peer.Fd());
    LastFailure_.clear();
    SetLinked(pms);
    return peer;
}

TDescriptor TFiasPort::Serve(TDescriptor peer)
{
    TFiasLink link(Setting_.CodePage, LOCKGATE_VERSION, Context_.Log, Clock::Now);
    std::string linked;
    {
        std::lock_guard lock(StateMutex_);
        linked = Linked_;
    }
    Tell("FIAS 链路已连接：" + linked);
    TDescriptor replacement = None();
    std::string lost;
    if (!Send(peer.Fd(), link.Start()))
        lost = "发送失败";
    // The listening socket is watched too: a new PMS connection replaces this one.
    pollfd fds[] = {{StopEvent_.Fd(), POLLIN, 0}, {peer.Fd(), POLLIN, 0}, {Listening_.Fd(), POLLIN, 0}};
    while (lost.empty()) {
        if (PollAll(fds, 3, -1) < 0) {
            lost = SystemError(errno);
            break;
        }
        if (fds[0].revents != 0) {
            (void)Send(peer.Fd(), link.End());
            lost = "程序停止";
            break;
        }
        if (fds[2].revents != 0 && (replacement = AcceptOne()).Fd() >= 0) {
            (void)Send(peer.Fd(), link.End());
            lost = "另一个 PMS 连接取代了它";
            break;
        }
        if (fds[1].revents == 0)
            continue;
        char chunk[ReadChunkBytes];
        const ssize_t n = ::recv(peer.Fd(), chunk, sizeof chunk, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0) {
            lost = n == 0 ? "对方断开了连接" : SystemError(errno);
            break;
        }
        for (const TFiasStep& step : link.Feed(std::string_view(chunk, static_cast<size_t>(n)))) {
            if (step.Kind == TFiasStep::TKind::Close) {
                lost = "对方结束了链路";
                break;
            }
            if (step.Kind == TFiasStep::TKind::Send && !Send(peer.Fd(), step.Bytes)) {
                lost = "发送失败";
                break;
            }
            if (step.Kind == TFiasStep::TKind::Carry) {
                const std::optional<TFiasRecord> answer = Carry(step.Request);
                if (!answer)
                    (void)Send(peer.Fd(), link.End());
                if (!answer || !Send(peer.Fd(), link.Answer(*answer))) {
                    lost = answer ? "发送失败" : "程序停止";
                    break;
                }
            }
        }
    }
    if (replacement.Fd() < 0)
        SetLinked("");
    Tell("FIAS 链路已断开（" + linked + "）：" + lost);
    return replacement;
}

bool TFiasPort::Send(int fd, const std::string& bytes)
{
    for (size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        pollfd fds[] = {{StopEvent_.Fd(), POLLIN, 0}, {fd, POLLOUT, 0}};
        if (PollAll(fds, 2, PeerBoundMs) <= 0 || fds[0].revents != 0)
            return false;
    }
    return true;
}

std::optional<TFiasRecord> TFiasPort::Carry(const TFiasRecord& request)
{
    auto job = std::make_shared<TFiasCarry>(Handler_, request);
    Lane_->Carry(job);
    pollfd fds[] = {{StopEvent_.Fd(), POLLIN, 0}, {job->Ready(), POLLIN, 0}};
    if (PollAll(fds, 2, -1) < 0 || fds[0].revents != 0)
        return std::nullopt;
    return job->Take();
}

void TFiasPort::SetLinked(const std::string& peer)
{
    std::lock_guard lock(StateMutex_);
    Linked_ = peer;
}

void TFiasPort::Tell(const std::string& line)
{
    Context_.Log->WriteLine(line);
    if (Report_)
        Report_(line);
}
