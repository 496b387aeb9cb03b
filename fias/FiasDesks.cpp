#include "fias/FiasDesks.h"

TFiasDesks::TFiasDesks(std::optional<std::string> keyCoder, std::vector<TDesk> others)
    : KeyCoder_(std::move(keyCoder)), Others_(std::move(others))
{
}

TFiasDesks::TRoute TFiasDesks::Route(const std::optional<std::string>& keyCoder) const
{
    if (!keyCoder || keyCoder == KeyCoder_)
        return {TWhere::Here, nullptr};
    for (const TDesk& desk : Others_)
        if (desk.Id == *keyCoder)
            return {TWhere::Desk, &desk};
    return {KeyCoder_ ? TWhere::Unknown : TWhere::Here, nullptr};
}
