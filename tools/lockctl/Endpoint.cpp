#include "tools/lockctl/Endpoint.h"

#include <cstring>

#include <netdb.h>
#include <netinet/in.h>

bool TEndpoint::IsLoopback() const
{
    if (Address.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&Address);
        return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
    }
    if (Address.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&Address);
        return IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
    }
    return false;
}

TEndpoint ResolveEndpoint(const std::string& host, uint16_t port)
{
    TEndpoint endpoint;
    endpoint.Name = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int status = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (status != 0 || found == nullptr)
        throw TEndpointError("cannot resolve host '" + host + "': " + gai_strerror(status));
    std::memcpy(&endpoint.Address, found->ai_addr, found->ai_addrlen);
    endpoint.Length = found->ai_addrlen;
    freeaddrinfo(found);
    return endpoint;
}
