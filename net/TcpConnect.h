#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "net/Socket.h"

class TWakeEvent;

/// Connects to `host` (a name or an address) on `port` within `bound`, or until `stop` (if any) is
/// set. The socket is non-blocking. None on failure, `why` then saying what failed in the
/// operator's words; none with `why` empty when stopped.
TSocket ConnectWithin(const std::string& host, uint16_t port, std::chrono::milliseconds bound, std::string& why,
                      const TWakeEvent* stop = nullptr);

/// Starts a TCP connection to `host` on `port` without waiting for it: the socket is non-blocking
/// and its connect under way; once it is writable, ConnectError tells the outcome. None on
/// failure, `why` then saying what failed, in the operator's words.
TSocket StartConnect(const std::string& host, uint16_t port, std::string& why);

/// How the connect under way on `socket` ended, once the socket is writable: 0 connected, else the
/// system's error code.
int ConnectError(TSocketHandle socket);
