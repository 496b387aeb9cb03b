// The socket calls on Windows: Winsock.
#include "net/Socket.h"

#include <algorithm>
#include <climits>
#include <winsock2.h>
#include <ws2tcpip.h>

#include "base/WideText.h"
#include "net/SocketApi.h"
#include "net/Winsock.h"

namespace {

/// At most what one call's int length can say.
int Length(size_t size)
{
    return static_cast<int>(std::min<size_t>(size, INT_MAX));
}

/// What a send or receive that returned `result` did.
TIoResult Outcome(int result)
{
    if (result > 0)
        return {TIoResult::TState::Moved, static_cast<size_t>(result)};
    if (result == 0)
        return {TIoResult::TState::Closed};
    const int error = ::WSAGetLastError();
    if (error == WSAEWOULDBLOCK)
        return {TIoResult::TState::NotNow};
    return {TIoResult::TState::Failed, 0, error};
}

} // namespace

void TSocket::Close()
{
    if (!Valid())
        return;
    Winsock::Closing(Handle_);
    ::closesocket(Release());
}

TIoResult ReceiveSome(TSocketHandle socket, std::span<char> into)
{
    return Outcome(::recv(socket, into.data(), Length(into.size()), 0));
}

TIoResult SendSome(TSocketHandle socket, std::string_view bytes)
{
    // Windows raises no signal for a peer that has gone.
    const int result = ::send(socket, bytes.data(), Length(bytes.size()), 0);
    if (result == 0) // only of nothing: a send never tells a close
        return {TIoResult::TState::Moved};
    return Outcome(result);
}

TAccepted Accept(TSocketHandle listening)
{
    sockaddr_storage address{};
    int length = sizeof address;
    TAccepted accepted;
    accepted.Socket = TSocket(::accept(listening, reinterpret_cast<sockaddr*>(&address), &length));
    if (!accepted.Socket.Valid()) {
        const int error = ::WSAGetLastError();
        // A peer that gave up before it was taken is a reset here.
        if (error == WSAEWOULDBLOCK || error == WSAEINTR || error == WSAECONNRESET)
            accepted.State = TAccepted::TState::NoneWaiting;
        else if (error == WSAEMFILE || error == WSAENOBUFS)
            accepted.State = TAccepted::TState::OutOfResources;
        return accepted;
    }
    if (Winsock::Prepare(accepted.Socket.Handle()) != 0) {
        accepted.Socket.Close();
        return accepted;
    }
    accepted.State = TAccepted::TState::Taken;
    const TSocketEnd peer = EndOf(address);
    accepted.Address = peer.Address;
    accepted.Port = peer.Port;
    return accepted;
}

int MakeNonBlocking(TSocketHandle socket)
{
    u_long yes = 1;
    return ::ioctlsocket(socket, FIONBIO, &yes) == 0 ? 0 : ::WSAGetLastError();
}

std::string PeerAddress(TSocketHandle socket)
{
    const std::optional<TIpAddress> address = PeerEnd(socket).Address;
    return address ? address->ToString() : "?";
}

void ShutDown(TSocketHandle socket)
{
    ::shutdown(socket, SD_BOTH);
}

std::string SocketErrorText(int error)
{
    wchar_t* text = nullptr;
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0)
        return "系统错误 " + std::to_string(error);
    std::wstring_view words(text, length);
    // The system's sentence ends in a full stop and a line break; the callers' lines go on after it.
    while (!words.empty() && std::wstring_view(L"\r\n .\u3002").find(words.back()) != std::wstring_view::npos)
        words.remove_suffix(1);
    std::string utf8 = Utf8FromWide(words);
    ::LocalFree(text);
    return utf8;
}
