#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// Another desk's lockgate, which carries out key requests for its own encoder over its XML port.
struct TFiasDesk {
    /// The encoder number a PMS gives in KC.
    std::string KeyCoder;
    std::string Host;
    uint16_t Port = 0;

    /// "host:port", for the log and the answers.
    std::string Address() const;
};

/// Which desk carries out a key request, by its KC: this desk, another listed one, or none.
class TFiasDesks {
public:
    enum class TWhere { Here, Desk, Unknown };
    struct TRoute {
        TWhere Where = TWhere::Here;
        /// The desk, for Desk.
        const TFiasDesk* Desk = nullptr;
    };

    /// Without a key coder of its own, this desk answers every KC no other desk is listed for.
    TFiasDesks() = default;
    TFiasDesks(std::optional<std::string> keyCoder, std::vector<TFiasDesk> others);

    /// Reads "KC=host:port, ..." (an IPv6 address in brackets); "" lists none. Throws
    /// std::invalid_argument naming the entry at fault, or a KC listed twice.
    static std::vector<TFiasDesk> ParseList(std::string_view text);

    /// Where a request with this KC (nullopt: none given, which means this desk) is carried out.
    TRoute Route(const std::optional<std::string>& keyCoder) const;

private:
    std::optional<std::string> KeyCoder_;
    std::vector<TFiasDesk> Others_;
};
