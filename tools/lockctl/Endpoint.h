#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include <sys/socket.h>

/// A host or port that cannot be used: exit status 3, like a refused connection.
class TEndpointError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Where requests go: the resolved address and "host:port" for messages.
struct TEndpoint {
    sockaddr_storage Address{};
    socklen_t Length = 0;
    std::string Name;

    bool IsLoopback() const;
};

/// Resolves a host name or address (the first address found); throws TEndpointError naming the
/// host and the resolver's reason.
TEndpoint ResolveEndpoint(const std::string& host, uint16_t port);
