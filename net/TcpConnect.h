#pragma once

#include <cstdint>
#include <string>

#include "base/Descriptor.h"

/// Starts a TCP connection to `host` (a name or an address) on `port` without waiting for it: the
/// socket is non-blocking and its connect under way; once it is writable, ConnectError tells the
/// outcome. On failure the descriptor is -1 and `why` says what failed, in the operator's words.
TDescriptor StartConnect(const std::string& host, uint16_t port, std::string& why);

/// How the connect under way on `fd` ended, once the socket is writable: 0 connected, else errno.
int ConnectError(int fd);
