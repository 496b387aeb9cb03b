#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sockaddr;
struct sockaddr_storage;

/// An IPv4 or IPv6 address. IPv4 addresses are held in their IPv6-mapped form (::ffff:a.b.c.d), so
/// a peer seen by a dual-stack socket is the same address as one seen by an IPv4 socket.
class TIpAddress {
public:
    /// Dotted-decimal IPv4 ("10.0.0.5") or textual IPv6 ("fd00::2", "::ffff:10.0.0.5"); nullopt for
    /// anything else, an IPv6 zone ("%eth0") included.
    static std::optional<TIpAddress> Parse(std::string_view text);
    /// The address of an AF_INET or AF_INET6 socket address (as accept fills it, so as large as its
    /// family's structure); nullopt for other families.
    static std::optional<TIpAddress> FromSocketAddress(const sockaddr& address);
    /// The port of an AF_INET or AF_INET6 socket address; 0 for other families.
    static uint16_t PortOf(const sockaddr& address);

    /// This address and `port` as a socket address, in `into`: AF_INET for an IPv4 address, else
    /// AF_INET6. Gives its length.
    int ToSocketAddress(uint16_t port, sockaddr_storage& into) const;

    /// IPv4 addresses (mapped ones included) dotted, others in the usual IPv6 text.
    std::string ToString() const;
    bool IsV4() const;
    /// This address with every bit after the first `bits` (of 128) cleared.
    TIpAddress Masked(int bits) const;

    auto operator<=>(const TIpAddress&) const = default;

private:
    std::array<uint8_t, 16> Bytes_{};
};
