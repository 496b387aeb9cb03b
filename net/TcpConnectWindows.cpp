// Looking names up and starting TCP connections on Windows.
#include "net/TcpConnect.h"

#include <memory>
#include <winsock2.h>
#include <ws2tcpip.h>

#include "base/WideText.h"
#include "net/Winsock.h"

std::vector<TIpAddress> SystemLookup(const std::string& host, std::string& why)
{
    ADDRINFOW hints{};
    hints.ai_socktype = SOCK_STREAM;
    ADDRINFOW* found = nullptr;
    int lookup = Winsock::Start();
    if (lookup == 0)
        lookup = ::GetAddrInfoW(WideFromUtf8(host).c_str(), nullptr, &hints, &found);
    if (lookup != 0) {
        why = "找不到地址：" + SocketErrorText(lookup);
        return {};
    }
    const std::unique_ptr<ADDRINFOW, decltype(&::FreeAddrInfoW)> addresses(found, ::FreeAddrInfoW);
    std::vector<TIpAddress> all;
    for (const ADDRINFOW* entry = found; entry != nullptr; entry = entry->ai_next)
        if (const std::optional<TIpAddress> address = TIpAddress::FromSocketAddress(*entry->ai_addr))
            all.push_back(*address);
    if (all.empty())
        why = "找不到地址：" + host + " 没有 IP 地址";
    return all;
}

TSocket StartConnect(const TIpAddress& address, uint16_t port, std::string& why)
{
    sockaddr_storage storage{};
    const int length = address.ToSocketAddress(port, storage);
    TSocket socket = Winsock::Open(storage.ss_family, SOCK_STREAM, IPPROTO_TCP);
    int error = socket.Valid() ? 0 : ::WSAGetLastError();
    // A non-blocking connect under way is "would block" here.
    if (!error && ::connect(socket.Handle(), reinterpret_cast<const sockaddr*>(&storage), length) != 0
        && ::WSAGetLastError() != WSAEWOULDBLOCK)
        error = ::WSAGetLastError();
    if (error) {
        why = "无法连接：" + SocketErrorText(error);
        return TSocket();
    }
    return socket;
}

int ConnectError(TSocketHandle socket)
{
    int error = 0;
    int length = sizeof error;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0)
        return ::WSAGetLastError();
    return error;
}
