#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "net/IpAddress.h"

#ifdef _WIN32
/// The system's name for a socket: a SOCKET on Windows (INVALID_SOCKET for none).
using TSocketHandle = std::uintptr_t;
inline constexpr TSocketHandle NoSocket = ~TSocketHandle{0};
#else
/// The system's name for a socket: a descriptor here.
using TSocketHandle = int;
inline constexpr TSocketHandle NoSocket = -1;
#endif

/// A socket, owned: closed however its scope ends, unless released.
class TSocket {
public:
    explicit TSocket(TSocketHandle handle = NoSocket) : Handle_(handle) {}
    ~TSocket() { Close(); }
    TSocket(const TSocket&) = delete;
    TSocket& operator=(const TSocket&) = delete;
    TSocket(TSocket&& other) noexcept : Handle_(other.Release()) {}
    TSocket& operator=(TSocket&& other) noexcept;

    TSocketHandle Handle() const { return Handle_; }
    bool Valid() const { return Handle_ != NoSocket; }
    TSocketHandle Release() { return std::exchange(Handle_, NoSocket); }
    /// Closes it now; nothing when none is held.
    void Close();

private:
    TSocketHandle Handle_;
};

/// What a call on a socket did.
struct TIoResult {
    enum class TState {
        Moved,   ///< `Bytes` were sent or received
        NotNow,  ///< nothing has arrived yet, or the send buffer is full: wait for the socket
        Closed,  ///< the peer has closed its side: nothing more comes
        Failed,  ///< `Error` says why
        Late,    ///< the bound ran out first
        Stopped, ///< the stop came first
    };
    TState State = TState::Failed;
    size_t Bytes = 0;
    /// The system's error code when Failed.
    int Error = 0;
};

/// Receives what has arrived, at most `into.size()` bytes, without waiting (the socket is
/// non-blocking): Moved, NotNow, Closed or Failed.
TIoResult ReceiveSome(TSocketHandle socket, std::span<char> into);
/// Sends what the send buffer takes now, without waiting: Moved, NotNow or Failed. A peer that has
/// gone is Failed, never a signal to the process.
TIoResult SendSome(TSocketHandle socket, std::string_view bytes);

/// A connection accept took, or why it took none.
struct TAccepted {
    enum class TState {
        Taken,
        NoneWaiting,    ///< no peer waits, or the one that did has given up
        OutOfResources, ///< out of descriptors or memory: trying again at once fails again
        Failed,
    };
    TState State = TState::Failed;
    /// Non-blocking, and not inherited by programs this one starts.
    TSocket Socket;
    /// The peer's address; none for a peer that is not TCP/IP.
    std::optional<TIpAddress> Address;
    uint16_t Port = 0;

    /// "address:port", an IPv6 address in brackets ("[fd00::2]:4100"); "?" for the address when
    /// there is none.
    std::string Name() const;
};

/// Takes the next connection waiting on the non-blocking listening socket `listening`.
TAccepted Accept(TSocketHandle listening);

/// One end of a connection; no address when the socket cannot tell.
struct TSocketEnd {
    std::optional<TIpAddress> Address;
    uint16_t Port = 0;
};
/// This side's end of the connected `socket`, and the peer's.
TSocketEnd LocalEnd(TSocketHandle socket);
TSocketEnd PeerEnd(TSocketHandle socket);
/// Makes a socket that another library accepted non-blocking, as this one's are. Gives the
/// system's error code, 0 when set.
int MakeNonBlocking(TSocketHandle socket);

/// The address of the connected socket's peer as the log shows it; "?" when the socket cannot tell.
std::string PeerAddress(TSocketHandle socket);
/// Ends both directions of a connection without closing the socket, so that whoever waits on it
/// returns (on Linux: a Winsock wait goes on until the peer answers with its own close); the socket
/// stays its owner's to close.
void ShutDown(TSocketHandle socket);
/// The system's words for the socket error `error`.
std::string SocketErrorText(int error);
