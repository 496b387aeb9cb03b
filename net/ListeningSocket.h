#pragma once

#include <cstdint>
#include <string>

#include "net/Socket.h"

/// Binds a non-blocking listening socket to `address` (empty: every local IPv4 address) on `port`
/// (0: a free port), with address reuse and as long a backlog as the system allows. An IPv6
/// address binds a dual-stack socket. Accepted sockets inherit keep-alive probes from it. Throws
/// std::runtime_error: "Could not bind socket. " and why.
TSocket BindListeningSocket(int port, const std::string& address);

/// The port the socket is bound to.
uint16_t BoundPort(TSocketHandle socket);

/// Whether peers wait in the backlog of the listening socket, not yet accepted.
bool PeersInBacklog(TSocketHandle socket);
