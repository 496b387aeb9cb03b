#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// Another desk's lockgate, which carries out card requests for its own encoder over its XML port.
struct TDesk {
    /// The encoder's id as the PMS gives it.
    std::string Id;
    std::string Host;
    uint16_t Port = 0;

    /// "host:port", for the log and the answers.
    std::string Address() const;
};

/// Reads "id=host:port, ..." (an IPv6 address in brackets); "" lists none. Throws
/// std::invalid_argument naming the entry at fault, or an id listed twice.
std::vector<TDesk> ParseDeskList(std::string_view text);
