#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "net/Socket.h"

/// What the Windows halves of the socket calls share.
namespace Winsock {

/// Starts Winsock for the process, once, before its first socket: every call that makes a socket
/// or looks a name up comes here first. Gives the system's error code, 0 once started.
int Start();

/// A new socket, non-blocking and not inherited by programs this one starts; invalid on failure,
/// WSAGetLastError then saying why.
TSocket Open(int family, int type, int protocol);

/// Makes a socket that accept gave not inherited and non-blocking. Gives the system's error code, 0
/// once done.
int Prepare(TSocketHandle socket);

/// What keeps registrations of sockets: a poller.
class TSocketWatcher {
public:
    virtual ~TSocketWatcher() = default;
    /// `socket` is being closed: its registration ends.
    virtual void Closing(TSocketHandle socket) = 0;
};

/// Tells `watcher`, while it lasts, when `socket` is closed. A closed handle is soon given out
/// again, so a registration that outlived its socket would be heard for another's.
void Watch(TSocketHandle socket, std::weak_ptr<TSocketWatcher> watcher);
/// Tells the watchers of `socket` that it is being closed, and forgets them.
void Closing(TSocketHandle socket);

} // namespace Winsock
