#include "device/EncoderWords.h"

#include <charconv>

uint16_t RoomWord(std::string_view roomCode)
{
    std::string_view digits = roomCode;
    // from_chars takes a minus sign but no plus sign; "+-5" must still be rejected.
    if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-')
        digits.remove_prefix(1);
    int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size())
        return 0;
    return static_cast<uint16_t>(value);
}

std::array<uint16_t, 6> TimeWords(TDateTime value)
{
    const TDateTimeParts parts = DecodeDateTime(value);
    return {static_cast<uint16_t>(parts.Year), static_cast<uint16_t>(parts.Month),
            static_cast<uint16_t>(parts.Day), static_cast<uint16_t>(parts.Hour),
            static_cast<uint16_t>(parts.Minute), 0};
}
