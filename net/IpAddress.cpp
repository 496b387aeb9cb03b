#include "net/IpAddress.h"

#include <algorithm>
#include <cstring>

#include "net/SocketApi.h"

namespace {

constexpr std::array<uint8_t, 12> V4MappedPrefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

} // namespace

std::optional<TIpAddress> TIpAddress::Parse(std::string_view text)
{
    // inet_pton reads up to a NUL: a longer text with one inside is not an address.
    if (text.size() >= INET6_ADDRSTRLEN || text.find('\0') != std::string_view::npos)
        return std::nullopt;
    const std::string terminated(text);
    TIpAddress address;
    in_addr v4{};
    if (::inet_pton(AF_INET, terminated.c_str(), &v4) == 1) {
        std::copy(V4MappedPrefix.begin(), V4MappedPrefix.end(), address.Bytes_.begin());
        std::memcpy(address.Bytes_.data() + 12, &v4, 4);
        return address;
    }
    if (::inet_pton(AF_INET6, terminated.c_str(), address.Bytes_.data()) == 1)
        return address;
    return std::nullopt;
}

std::optional<TIpAddress> TIpAddress::FromSocketAddress(const sockaddr& address)
{
    TIpAddress result;
    if (address.sa_family == AF_INET) {
        sockaddr_in v4{};
        std::memcpy(&v4, &address, sizeof v4);
        std::copy(V4MappedPrefix.begin(), V4MappedPrefix.end(), result.Bytes_.begin());
        std::memcpy(result.Bytes_.data() + 12, &v4.sin_addr, 4);
        return result;
    }
    if (address.sa_family == AF_INET6) {
        sockaddr_in6 v6{};
        std::memcpy(&v6, &address, sizeof v6);
        std::memcpy(result.Bytes_.data(), &v6.sin6_addr, 16);
        return result;
    }
    return std::nullopt;
}

uint16_t TIpAddress::PortOf(const sockaddr& address)
{
    if (address.sa_family == AF_INET6) {
        sockaddr_in6 v6{};
        std::memcpy(&v6, &address, sizeof v6);
        return ntohs(v6.sin6_port);
    }
    if (address.sa_family == AF_INET) {
        sockaddr_in v4{};
        std::memcpy(&v4, &address, sizeof v4);
        return ntohs(v4.sin_port);
    }
    return 0;
}

int TIpAddress::ToSocketAddress(uint16_t port, sockaddr_storage& into) const
{
    into = {};
    if (IsV4()) {
        sockaddr_in v4{};
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        std::memcpy(&v4.sin_addr, Bytes_.data() + 12, 4);
        std::memcpy(&into, &v4, sizeof v4);
        return sizeof v4;
    }
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    std::memcpy(&v6.sin6_addr, Bytes_.data(), 16);
    std::memcpy(&into, &v6, sizeof v6);
    return sizeof v6;
}

std::string TIpAddress::ToString() const
{
    char text[INET6_ADDRSTRLEN] = {};
    if (IsV4())
        ::inet_ntop(AF_INET, Bytes_.data() + 12, text, sizeof text);
    else
        ::inet_ntop(AF_INET6, Bytes_.data(), text, sizeof text);
    return text;
}

bool TIpAddress::IsV4() const
{
    return std::equal(V4MappedPrefix.begin(), V4MappedPrefix.end(), Bytes_.begin());
}

TIpAddress TIpAddress::Masked(int bits) const
{
    TIpAddress masked = *this;
    for (int i = 0; i < 16; ++i) {
        const int kept = std::clamp(bits - 8 * i, 0, 8);
        masked.Bytes_[i] &= static_cast<uint8_t>(0xFF00 >> kept);
    }
    return masked;
}
