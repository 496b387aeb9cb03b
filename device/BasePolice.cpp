#include "device/BasePolice.h"

void TBasePolice::ShowOptionDialog() {}

std::optional<TGuestInfo> TBasePolice::GetGuestInfo()
{
    return std::nullopt;
}
