#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "base/DateTime.h"

/// The room word of a card: the room code as a signed decimal integer (an optional sign, then
/// digits only), kept to its low 16 bits: "0301" gives 301, "70000" 4464, "-1" 0xFFFF. Text that
/// is not such an integer, or one beyond the 64-bit range, gives 0.
uint16_t RoomWord(std::string_view roomCode);

/// A card's time words: year, month, day, hour, minute in words 0..4, split after rounding to
/// the millisecond; seconds are dropped and word 5 stays 0.
std::array<uint16_t, 6> TimeWords(TDateTime value);
