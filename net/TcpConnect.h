#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/IpAddress.h"
#include "net/Socket.h"

class TWakeEvent;

/// Looks a host name up: its addresses, in the order the system prefers them; none with `why`
/// saying what failed, in the operator's words. May take as long as the system's resolver does.
using TNameLookup = std::function<std::vector<TIpAddress>(const std::string& host, std::string& why)>;

/// The system's resolver.
std::vector<TIpAddress> SystemLookup(const std::string& host, std::string& why);

/// The addresses of `host` (a name, or an address, which needs no lookup) within `bound`, or until
/// `stop` (if any) is set: a lookup that takes longer is left to end by itself, and fails. None on
/// failure, `why` then saying what failed; none with `why` empty when stopped.
std::vector<TIpAddress> LookUpWithin(const std::string& host, std::chrono::milliseconds bound, std::string& why,
                                     const TWakeEvent* stop = nullptr, const TNameLookup& lookup = SystemLookup);

/// Connects to `host` (a name or an address) on `port` within `bound`, the name's lookup included,
/// or until `stop` (if any) is set. Every address the name has is tried, in turn, the next one as
/// soon as the one before has failed or has gone a moment unanswered, and the first to connect is
/// taken. The socket is non-blocking. None on failure, `why` then saying what failed in the
/// operator's words; none with `why` empty when stopped.
TSocket ConnectWithin(const std::string& host, uint16_t port, std::chrono::milliseconds bound, std::string& why,
                      const TWakeEvent* stop = nullptr, const TNameLookup& lookup = SystemLookup);

/// Starts a TCP connection to `address` on `port` without waiting for it: the socket is
/// non-blocking and its connect under way; once it is writable, ConnectError tells the outcome.
/// None on failure, `why` then saying what failed, in the operator's words.
TSocket StartConnect(const TIpAddress& address, uint16_t port, std::string& why);

/// How the connect under way on `socket` ended, once the socket is writable: 0 connected, else the
/// system's error code.
int ConnectError(TSocketHandle socket);
