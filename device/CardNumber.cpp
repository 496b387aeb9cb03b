#include "device/CardNumber.h"

#include <cstdio>

std::string CardText(const uint16_t* words)
{
    std::string text;
    for (int i = 3; i >= 0; --i) {
        const int32_t widened = static_cast<int16_t>(words[i]);
        char piece[16];
        std::snprintf(piece, sizeof piece, "%02X", static_cast<uint32_t>(widened));
        text += piece;
    }
    return text;
}

std::optional<int64_t> CardNumberFromText(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    int64_t value = 0;
    for (const char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return std::nullopt;
        if (value > (INT64_MAX >> 4))
            return std::nullopt;
        value = value << 4 | digit;
    }
    return value;
}
