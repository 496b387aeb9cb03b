#pragma once

#include <optional>
#include <string>
#include <vector>

#include "settings/DeskList.h"

/// Which desk carries out a key request, by its KC: this desk, another listed one, or none.
class TFiasDesks {
public:
    enum class TWhere { Here, Desk, Unknown };
    struct TRoute {
        TWhere Where = TWhere::Here;
        /// The desk, for Desk.
        const TDesk* Desk = nullptr;
    };

    /// Without a key coder of its own, this desk answers every KC no other desk is listed for.
    TFiasDesks() = default;
    TFiasDesks(std::optional<std::string> keyCoder, std::vector<TDesk> others);

    /// Where a request with this KC (nullopt: none given, which means this desk) is carried out.
    TRoute Route(const std::optional<std::string>& keyCoder) const;

private:
    std::optional<std::string> KeyCoder_;
    std::vector<TDesk> Others_;
};
