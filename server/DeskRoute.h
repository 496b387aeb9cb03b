#pragma once

#include <optional>
#include <string>
#include <vector>

#include "settings/DeskList.h"

/// Which desk carries out a key request, by the encoder id it names: this desk, another listed
/// one, or none.
class TDeskRoute {
public:
    enum class TWhere { Here, Desk, Unknown };
    struct TRoute {
        TWhere Where = TWhere::Here;
        /// The desk, for Desk.
        const TDesk* Desk = nullptr;
    };

    /// Without an encoder id of its own, this desk answers every id no other desk is listed for.
    TDeskRoute() = default;
    TDeskRoute(std::optional<std::string> ownId, std::vector<TDesk> others);

    /// Where a request naming this encoder id (nullopt: none given, which means this desk) is
    /// carried out.
    TRoute Route(const std::optional<std::string>& id) const;

private:
    std::optional<std::string> OwnId_;
    std::vector<TDesk> Others_;
};
