#include "server/DeskRoute.h"

TDeskRoute::TDeskRoute(std::optional<std::string> ownId, std::vector<TDesk> others)
    : OwnId_(std::move(ownId)), Others_(std::move(others))
{
}

TDeskRoute::TRoute TDeskRoute::Route(const std::optional<std::string>& id) const
{
    if (!id || id == OwnId_)
        return {TWhere::Here, nullptr};
    for (const TDesk& desk : Others_)
        if (desk.Id == *id)
            return {TWhere::Desk, &desk};
    return {OwnId_ ? TWhere::Unknown : TWhere::Here, nullptr};
}
