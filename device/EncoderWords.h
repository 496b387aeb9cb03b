#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/DateTime.h"

/// The room word of a card: the room code as a decimal whole number from 0 to 65535, leading
/// zeros allowed ("0301" gives 301). Anything else (a sign, a blank, "12A", "70000") gives nullopt:
/// cut to 16 bits it would open another room's door.
std::optional<uint16_t> RoomWord(std::string_view roomCode);

/// A card's time words: year, month, day, hour, minute in words 0..4, split after rounding to
/// the millisecond; seconds are dropped and word 5 stays 0.
std::array<uint16_t, 6> TimeWords(TDateTime value);

/// The date-time of a card's time words; nullopt when they name none (a blank card's zeros).
std::optional<TDateTime> TimeFromWords(const std::array<uint16_t, 6>& words);
