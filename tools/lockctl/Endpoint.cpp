#include "tools/lockctl/Endpoint.h"

#include <chrono>
#include <vector>

#include "net/TcpConnect.h"

namespace {

// A resolver that hangs must not hang the tool.
constexpr std::chrono::seconds LookupBound{10};

} // namespace

bool TEndpoint::IsLoopback() const
{
    static const TIpAddress Loopback4 = *TIpAddress::Parse("127.0.0.0");
    static const TIpAddress Loopback6 = *TIpAddress::Parse("::1");
    // 127.0.0.0/8 in its mapped form: the first 96 + 8 bits.
    return Address.Masked(104) == Loopback4 || Address == Loopback6;
}

std::string EndpointName(const std::string& host, uint16_t port)
{
    return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

TEndpoint ResolveEndpoint(const std::string& host, uint16_t port)
{
    std::string why;
    const std::vector<TIpAddress> found = LookUpWithin(host, LookupBound, why);
    if (found.empty())
        throw TEndpointError("cannot resolve host '" + host + "': " + why);
    return {found.front(), port, EndpointName(host, port)};
}
