/*
 * Converts room codes and date-times to the encoder's 16-bit words and back, without any shared
 * state.
 */
#include "device/EncoderWords.h"

std::optional<uint16_t> RoomWord(std::string_view roomCode)
{
    if (roomCode.empty())
        return std::nullopt;
    uint32_t value = 0;
    for (const char c : roomCode) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<uint32_t>(c - '0');
        // Tested after every digit, so value is at most 65535 before the next one and value * 10 +
        // 9 (655359) cannot wrap 32 bits, however long the text.
        if (value > UINT16_MAX)
            return std::nullopt;
    }
    return static_cast<uint16_t>(value);
}

std::array<uint16_t, 6> TimeWords(TDateTime value)
{
    const TDateTimeParts parts = DecodeDateTime(value);
    return {static_cast<uint16_t>(parts.Year), static_cast<uint16_t>(parts.Month),
            static_cast<uint16_t>(parts.Day), static_cast<uint16_t>(parts.Hour),
            static_cast<uint16_t>(parts.Minute), 0};
}

std::optional<TDateTime> TimeFromWords(const std::array<uint16_t, 6>& words)
{
    return EncodeDateTime({words[0], words[1], words[2], words[3], words[4]});
}
