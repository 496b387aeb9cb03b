// The reference server on Linux: a listening socket per thread on one port (SO_REUSEPORT), each
// with its own epoll, as lean as the machine allows.
#include "tools/lockctl/ReferenceServer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/Descriptor.h"
#include "base/Process.h"
#include "server/RequestFraming.h"
#include "tools/lockctl/MandatedWork.h"

namespace {

using Clock = std::chrono::steady_clock;

// The kernel caps it at net.core.somaxconn.
constexpr int Backlog = 65535;
constexpr int MaxEvents = 512;
// Out of descriptors, accepting again at once would spin; the connections wait in the backlog.
constexpr auto AcceptPause = std::chrono::milliseconds(50);

// What lockgate answers a ReadCard that found card 1.
const std::string Answer = std::string("<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode>"
                                       "<ResultMessage>读卡成功</ResultMessage><CardNo>1</CardNo></DoorResponse>")
                           + '\0';

/// The endpoint's address and port as bind takes them; gives its length.
socklen_t SocketAddress(const TEndpoint& endpoint, sockaddr_storage& storage)
{
    const std::string text = endpoint.Address.ToString();
    if (endpoint.Address.IsV4()) {
        auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
        v4.sin_family = AF_INET;
        v4.sin_port = htons(endpoint.Port);
        ::inet_pton(AF_INET, text.c_str(), &v4.sin_addr);
        return sizeof v4;
    }
    auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(endpoint.Port);
    ::inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr);
    return sizeof v6;
}

TDescriptor Listen(const TEndpoint& endpoint)
{
    sockaddr_storage address{};
    const socklen_t length = SocketAddress(endpoint, address);
    TDescriptor listener(::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    const int on = 1;
    // One listening socket per thread on the same port: the kernel spreads the connections.
    if (listener.Fd() < 0 || setsockopt(listener.Fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0
        || setsockopt(listener.Fd(), SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0
        || ::bind(listener.Fd(), reinterpret_cast<const sockaddr*>(&address), length) != 0
        || ::listen(listener.Fd(), Backlog) != 0)
        throw std::runtime_error("cannot listen on " + endpoint.Name + ": " + std::strerror(errno));
    return listener;
}

/// One thread's share: its own listening socket, its own epoll, the connections it accepted.
class TWorker {
public:
    /// `work`, when given, is done for every request before its answer.
    TWorker(TDescriptor listener, int stopFd, TMandatedWork* work)
        : Listener_(std::move(listener)), StopFd_(stopFd), Work_(work), Epoll_(epoll_create1(EPOLL_CLOEXEC))
    {
        if (Epoll_.Fd() < 0)
            throw std::runtime_error(std::string("cannot create an epoll instance: ") + std::strerror(errno));
        Watch(stopFd);
        Watch(Listener_.Fd());
    }

    void Run()
    {
        epoll_event events[MaxEvents];
        for (;;) {
            const int timeout = Paused_ ? static_cast<int>(AcceptPause.count()) : -1;
            const int ready = epoll_wait(Epoll_.Fd(), events, MaxEvents, timeout);
            if (Paused_ && Clock::now() >= ResumeAt_) {
                Paused_ = false;
                Watch(Listener_.Fd());
            }
            for (int i = 0; i < ready; ++i) {
                const int fd = events[i].data.fd;
                if (fd == StopFd_)
                    return;
                if (fd == Listener_.Fd())
                    AcceptAll();
                else if (Serve(fd))
                    Close(fd);
            }
        }
    }

private:
    void AcceptAll()
    {
        for (;;) {
            const int fd = ::accept4(Listener_.Fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    epoll_ctl(Epoll_.Fd(), EPOLL_CTL_DEL, Listener_.Fd(), nullptr);
                    Paused_ = true;
                    ResumeAt_ = Clock::now() + AcceptPause;
                    return;
                }
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                return; // EAGAIN: the backlog is empty
            }
            if (static_cast<size_t>(fd) >= Received_.size())
                Received_.resize(static_cast<size_t>(fd) + 1024);
            Received_[static_cast<size_t>(fd)] = 0;
            // The request has often arrived with the handshake: no epoll round trip for it.
            if (Serve(fd))
                Close(fd);
            else
                Watch(fd);
        }
    }

    /// Reads what has arrived; true when the connection is done: answered, over the limit or closed.
    bool Serve(int fd)
    {
        uint32_t& received = Received_[static_cast<size_t>(fd)];
        for (;;) {
            const ssize_t n = ::recv(fd, Buffer_, sizeof Buffer_, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return false;
            if (n <= 0)
                return true; // closed or reset before the end mark: no answer
            const void* mark = std::memchr(Buffer_, '\0', static_cast<size_t>(n));
            const size_t before = mark ? static_cast<size_t>(static_cast<const char*>(mark) - Buffer_) : static_cast<size_t>(n);
            if (received + before > MaxRequestBytes)
                return true; // too long: closed without an answer
            if (mark) {
                if (Work_ && !DoWork(std::string_view(Buffer_, before)))
                    return true;
                // A fresh connection's send buffer always takes these few bytes; if not, the peer is gone.
                ::send(fd, Answer.data(), Answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                return true;
            }
            received += static_cast<uint32_t>(before);
        }
    }

    /// False, after saying why on standard error, when the work failed: the request goes unanswered.
    bool DoWork(std::string_view request)
    {
        try {
            Work_->Do(request);
            return true;
        } catch (const std::runtime_error& e) {
            std::fprintf(stderr, "lockctl: %s\n", e.what());
            return false;
        }
    }

    void Close(int fd)
    {
        // Closing removes the descriptor from the epoll set.
        ::close(fd);
    }

    void Watch(int fd)
    {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        epoll_ctl(Epoll_.Fd(), EPOLL_CTL_ADD, fd, &event);
    }

    TDescriptor Listener_;
    const int StopFd_;
    TMandatedWork* const Work_;
    TDescriptor Epoll_;
    /// Request bytes before any end mark so far, by descriptor.
    std::vector<uint32_t> Received_;
    bool Paused_ = false;
    Clock::time_point ResumeAt_;
    char Buffer_[MaxRequestBytes + 1];
};

int RunReferenceServer(const TArguments& arguments)
{
    const TEndpoint endpoint = TargetEndpoint(arguments);
    const bool withWork = arguments.Has("--log-dir") || arguments.Has("--state-file");
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const auto threadCount = static_cast<unsigned>(arguments.Number("--threads", withWork ? 1 : cores, 1, 1024));
    if (withWork && threadCount != 1)
        throw TUsageError("--log-dir and --state-file serve one request at a time: --threads must be 1");
    std::unique_ptr<TMandatedWork> work;
    if (withWork) {
        const std::string logDir = arguments.Required("--log-dir");
        const std::string stateFile = arguments.Required("--state-file");
        try {
            work = std::make_unique<TMandatedWork>(logDir, stateFile);
        } catch (const std::runtime_error& e) {
            std::fprintf(stderr, "lockctl: %s\n", e.what());
            return ExitStatus::Failed;
        }
    }
    Process::RaiseOpenFileLimit();

    // Blocked before any thread exists, so that only sigwait below takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    const TDescriptor stop(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    std::vector<std::unique_ptr<TWorker>> workers;
    try {
        if (stop.Fd() < 0)
            throw std::runtime_error(std::string("cannot create an eventfd: ") + std::strerror(errno));
        for (unsigned i = 0; i < threadCount; ++i)
            workers.push_back(std::make_unique<TWorker>(Listen(endpoint), stop.Fd(), work.get()));
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "lockctl: %s\n", e.what());
        return ExitStatus::Failed;
    }
    std::vector<std::thread> threads;
    for (auto& worker : workers)
        threads.emplace_back([&worker] { worker->Run(); });
    std::printf("reference server listening on %s with %u threads%s\n", endpoint.Name.c_str(), threadCount,
                work ? ", doing a ReadCard's file work" : "");
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    const uint64_t one = 1;
    if (::write(stop.Fd(), &one, sizeof one) != sizeof one)
        std::perror("lockctl: cannot stop the server threads");
    for (std::thread& thread : threads)
        thread.join();
    std::printf("reference server stopped\n");
    return ExitStatus::Success;
}

} // namespace

TCommand ReferenceServerCommand()
{
    return {"reference-server", "a server that answers at once, to measure the limit",
            "Usage: lockctl reference-server [--host H] [--port P] [--threads T]\n"
            "                                [--log-dir DIR --state-file FILE]\n"
            "\n"
            "Serves the door-lock wire protocol as fast as this machine allows and does no work: it\n"
            "reads a request up to its 0x00 end mark (at most 16384 bytes before it, as lockgate), then\n"
            "answers every request with the same DoorResponse (ResultCode 200, CardNo 1) and the end\n"
            "mark, and closes the connection. A longer request, or a connection closed before the end\n"
            "mark, is closed without an answer. One thread per core, each with its own listening socket\n"
            "on the port and its own epoll. Runs until SIGINT or SIGTERM (exit 0).\n"
            "\n"
            "With --log-dir and --state-file it does, one request at a time, exactly the file work a\n"
            "ReadCard of lockgate must do and nothing else, then answers: five log entries, each\n"
            "opened or created, locked, appended and closed, into the day's log YYYYMMDD.LOG in DIR,\n"
            "and one read of FILE (give it the simulated encoder's state file). A request whose work\n"
            "fails is closed unanswered and the failure printed.\n"
            "  --host H           address to listen on (127.0.0.1)\n"
            "  --port P           port to listen on (8886)\n"
            "  --threads T        server threads (one per core; 1 with --log-dir)\n"
            "  --log-dir DIR      folder of the log the file work writes\n"
            "  --state-file FILE  the file the file work reads\n"
            "\n"
            "Exit status: 0 stopped by a signal, 1 cannot listen, 64 bad usage.\n",
            Join(TargetOptions, {{"--threads"}, {"--log-dir"}, {"--state-file"}}), nullptr, RunReferenceServer};
}
