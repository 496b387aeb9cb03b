#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "net/IpAddress.h"

/// A host or port that cannot be used: exit status 3, like a refused connection.
class TEndpointError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Where requests go: the resolved address and "host:port" for messages.
struct TEndpoint {
    TIpAddress Address;
    uint16_t Port = 0;
    std::string Name;

    bool IsLoopback() const;
};

/// "host:port", an IPv6 address in brackets.
std::string EndpointName(const std::string& host, uint16_t port);

/// Resolves a host name or address (the first address found), waiting for the resolver a bounded
/// time; throws TEndpointError naming the host and the resolver's reason.
TEndpoint ResolveEndpoint(const std::string& host, uint16_t port);
