#pragma once

#include <cstdint>
#include <vector>

#include "net/Socket.h"

/// The connected sockets of this process whose own end is `port`: what a server in this process
/// accepted there, to look at the options it set on them.
std::vector<TSocketHandle> AcceptedSockets(uint16_t port);

/// Whether small writes on `socket` leave at once (TCP_NODELAY).
bool SendsAtOnce(TSocketHandle socket);
