#pragma once

#include <cstdint>
#include <string>

/// Binds a non-blocking listening socket to `address` (empty: every local IPv4 address) on `port`
/// (0: a free port), with address reuse and as long a backlog as the system allows. An IPv6
/// address binds a dual-stack socket. Accepted sockets inherit keep-alive probes from it. Throws
/// std::runtime_error: "Could not bind socket. " and why. The caller owns the descriptor.
int BindListeningSocket(int port, const std::string& address);

/// Sets the keep-alive probes that give up a peer vanished without a word after about two minutes
/// of silence, on `fd` and the sockets it accepts. Gives errno, 0 when set.
int KeepAlive(int fd);

/// The port the socket `fd` is bound to.
uint16_t BoundPort(int fd);

/// Whether peers wait in the backlog of the listening socket `fd`, not yet accepted.
bool PeersInBacklog(int fd);
