#pragma once

#include <cstdint>

// What ServerProcess asks of the loopback's ports, each system with its sockets.

/// Whether a connection to 127.0.0.1:port is accepted now.
bool LoopbackAccepts(uint16_t port);
/// Whether a listener could bind `port` on every local IPv4 address now.
bool Bindable(uint16_t port);
