#pragma once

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

/// UTF-8 text as the system's wide calls take it, and back.
std::wstring Wide(std::string_view text);
std::string Utf8(std::wstring_view text);

} // namespace Winsock
