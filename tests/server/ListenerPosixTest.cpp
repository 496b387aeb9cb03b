// The listener where POSIX decides: out of descriptors (a child process with a low limit), and
// the keep-alive options of accepted sockets.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "EchoListener.h"

namespace {

using namespace std::chrono_literals;

long CpuTicks(pid_t pid)
{
    FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (stat == nullptr)
        return -1;
    long utime = 0, stime = 0;
    const int n = std::fscanf(stat, "%*d %*s %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld", &utime, &stime);
    std::fclose(stat);
    return n == 2 ? utime + stime : -1;
}

/// An echoing listener in a child process whose open-file limit leaves room for `room` connections
/// after its start, so that accept fails beyond them. Restart() has it stop, take its limit back
/// and start again on the same port.
class ChildListener {
public:
    explicit ChildListener(int room)
    {
        int replies[2], commands[2];
        if (::pipe(replies) != 0 || ::pipe(commands) != 0)
            throw std::runtime_error("cannot make pipes");
        Pid_ = ::fork();
        if (Pid_ < 0)
            throw std::runtime_error("cannot fork");
        if (Pid_ == 0)
            Serve(room, commands[0], replies[1]);
        Replies_ = replies[0];
        Commands_ = commands[1];
        Port_ = ReadPort();
    }
    ~ChildListener()
    {
        ::kill(Pid_, SIGKILL);
        ::waitpid(Pid_, nullptr, 0);
        ::close(Replies_);
        ::close(Commands_);
    }

    uint16_t Port() const { return Port_; }
    pid_t Pid() const { return Pid_; }
    /// False when the listener did not start again on its port.
    bool Restart()
    {
        const char go = 1;
        return ::write(Commands_, &go, 1) == 1 && ReadPort() == Port_;
    }

private:
    [[noreturn]] static void Serve(int room, int commands, int replies)
    {
        std::vector<std::string> seen;
        std::mutex mutex;
        TListener listener([&] { return std::make_unique<EchoHandler>(seen, mutex); }, RequestLock);
        listener.Start(0);
        uint16_t port = listener.Port();
        rlimit ours{};
        ::getrlimit(RLIMIT_NOFILE, &ours);
        const auto open = std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                        std::filesystem::directory_iterator());
        const rlimit low{static_cast<rlim_t>(open + room), ours.rlim_max};
        ::setrlimit(RLIMIT_NOFILE, &low);
        (void)!::write(replies, &port, sizeof port);
        for (char go = 0; ::read(commands, &go, 1) == 1;) {
            listener.Stop();
            ::setrlimit(RLIMIT_NOFILE, &ours);
            try {
                listener.Start(port);
            } catch (const std::runtime_error&) {
                port = 0;
            }
            (void)!::write(replies, &port, sizeof port);
        }
        ::_exit(0);
    }

    uint16_t ReadPort() const
    {
        uint16_t port = 0;
        return ::read(Replies_, &port, sizeof port) == static_cast<ssize_t>(sizeof port) ? port : 0;
    }

    pid_t Pid_ = -1;
    int Replies_ = -1;
    int Commands_ = -1;
    uint16_t Port_ = 0;
};

// Out of descriptors, the listener must neither spin on accept nor stop accepting.
TEST(Listener, OutOfDescriptorsNeitherSpinsNorStops)
{
    ChildListener child(5); // the rest wait in the backlog while accept fails
    {
        const auto idle = IdlePeers(child.Port(), 12);
        std::this_thread::sleep_for(200ms);
        const long before = CpuTicks(child.Pid());
        std::this_thread::sleep_for(1s);
        const long used = CpuTicks(child.Pid()) - before;
        EXPECT_LT(used, sysconf(_SC_CLK_TCK) / 4) << "the listener spins while out of descriptors";
    }
    EXPECT_EQ(Exchange(child.Port(), "again"), Bytes("got:again"));
}

// Stopped while accepting was paused, the listener takes peers again as soon as it is started.
TEST(Listener, ARestartAfterAnOutOfDescriptorsPauseAcceptsAgain)
{
    ChildListener child(2);
    {
        const auto idle = IdlePeers(child.Port(), 6);
        std::this_thread::sleep_for(200ms); // until accept has failed
        ASSERT_TRUE(child.Restart());
    }
    EXPECT_EQ(Exchange(child.Port(), "again"), Bytes("got:again"));
}

// Out of descriptors at its start, the listener says why in the words of the interface.
TEST(Listener, AStartWithoutDescriptorsSaysWhyInChinese)
{
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TListener listener([] { return nullptr; }, RequestLock);
        rlimit ours{};
        ::getrlimit(RLIMIT_NOFILE, &ours);
        // The lowest free descriptor: a new one is never below it.
        const int next = ::dup(pipe[1]);
        ::close(next);
        const rlimit none{static_cast<rlim_t>(next), ours.rlim_max};
        ::setrlimit(RLIMIT_NOFILE, &none);
        std::string why = "started";
        try {
            listener.Start(0);
        } catch (const std::runtime_error& e) {
            why = e.what();
        }
        (void)!::write(pipe[1], why.data(), why.size());
        ::_exit(0);
    }
    ::close(pipe[1]);
    std::string why;
    char chunk[256];
    for (ssize_t n; (n = ::read(pipe[0], chunk, sizeof chunk)) > 0;)
        why.append(chunk, static_cast<size_t>(n));
    ::close(pipe[0]);
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(why.starts_with("无法开始监听：")) << why;
}

/// The accepted end of a connection to this process's own listener on `port`; -1 while none.
int AcceptedSocket(uint16_t port)
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        sockaddr_storage local{}, remote{};
        socklen_t localLength = sizeof local, remoteLength = sizeof remote;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) == 0 && local.ss_family == AF_INET
            && ntohs(reinterpret_cast<sockaddr_in&>(local).sin_port) == port
            && ::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remoteLength) == 0)
            return fd;
    }
    return -1;
}

int SocketOption(int fd, int level, int name)
{
    int value = -1;
    socklen_t length = sizeof value;
    ::getsockopt(fd, level, name, &value, &length);
    return value;
}

// A peer that vanished without a word (cable pulled, machine off) is found out by the probes of
// an accepted socket, and its connection ends within minutes rather than after the system's two
// hours.
TEST_F(ListenerTest, AcceptedSocketsProbeSilentPeers)
{
    TcpClient silent(Listener.Port());
    int accepted = -1;
    while ((accepted = AcceptedSocket(Listener.Port())) < 0)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(SocketOption(accepted, SOL_SOCKET, SO_KEEPALIVE), 1);
    const int idle = SocketOption(accepted, IPPROTO_TCP, TCP_KEEPIDLE);
    const int interval = SocketOption(accepted, IPPROTO_TCP, TCP_KEEPINTVL);
    const int probes = SocketOption(accepted, IPPROTO_TCP, TCP_KEEPCNT);
    EXPECT_GT(idle, 0);
    EXPECT_LE(idle + interval * probes, 300);
}

} // namespace
