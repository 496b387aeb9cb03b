#include "support/TcpClient.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

TcpClient::TcpClient(uint16_t port)
{
    Fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (Fd_ < 0 || ::connect(Fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (Fd_ >= 0)
            ::close(Fd_);
        throw std::runtime_error("cannot connect to port " + std::to_string(port));
    }
}

TcpClient::~TcpClient()
{
    ::close(Fd_);
}

void TcpClient::Send(std::string_view bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(Fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // the server may close while we send; the caller checks the answer
        sent += static_cast<size_t>(n);
    }
}

void TcpClient::ShutdownSend()
{
    ::shutdown(Fd_, SHUT_WR);
}

std::optional<std::string> TcpClient::ReceiveAll(int timeoutMs)
{
    std::string received;
    for (;;) {
        pollfd p{Fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        char buffer[4096];
        const ssize_t n = ::recv(Fd_, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return received;
        received.append(buffer, static_cast<size_t>(n));
    }
}

bool TcpClient::ClosedByServer(int timeoutMs)
{
    const auto received = ReceiveAll(timeoutMs);
    return received && received->empty();
}

std::optional<std::string> Exchange(uint16_t port, std::string_view request)
{
    TcpClient client(port);
    std::string bytes(request);
    bytes += '\0';
    client.Send(bytes);
    return client.ReceiveAll();
}
