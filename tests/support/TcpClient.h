#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/Socket.h"

/// A blocking loopback client for tests, with a receive time-out so that a test never hangs.
class TcpClient {
public:
    /// Connects to 127.0.0.1:port; throws std::runtime_error on failure.
    explicit TcpClient(uint16_t port);
    /// Connects from the local address `from` (any port; empty: the system's choice) to `to`:port,
    /// IPv4 or IPv6 (both of one family); throws std::runtime_error on failure.
    TcpClient(const std::string& from, const std::string& to, uint16_t port);
    ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    void Send(std::string_view bytes);
    /// Closes the sending side only.
    void ShutdownSend();
    /// Everything the server sends until it closes the connection; nullopt on time-out.
    std::optional<std::string> ReceiveAll(int timeoutMs = 5000);
    /// True when the server has closed the connection within `timeoutMs` (having sent nothing).
    bool ClosedByServer(int timeoutMs = 5000);

private:
    TSocketHandle Socket_ = NoSocket;
};

/// Sends one request (the bytes, then 0x00) and returns all bytes of the answer until the server
/// closes the connection.
std::optional<std::string> Exchange(TcpClient& client, std::string_view request);
/// The same on a new connection to 127.0.0.1:port.
std::optional<std::string> Exchange(uint16_t port, std::string_view request);

/// Whether this machine has the IPv6 loopback address ::1 (a container may not).
bool HasIpv6Loopback();
