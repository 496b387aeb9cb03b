// Reading and writing the state file's values. A value that does not parse
// reads as its default, so a damaged file behaves like a fresh encoder.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace hotellock {

// "0" or "1" only.
bool readBool(const char* text, bool fallback);
// A decimal signed 16-bit number.
short readShort(const char* text, short fallback);
// An unsigned 16-bit decimal number, 0 when bad.
std::uint16_t readWord(const char* text);
// A wait in milliseconds: an unsigned 32-bit decimal number, 0 when bad.
std::uint32_t readMilliseconds(const char* text);

// Serial words 0..3 (word 0 lowest) from 8 hex digits "w3w2w1w0"; 00000001 when bad.
std::array<std::uint16_t, 4> readSerial(const char* text);

// Year, month, day, hour, minute.
using CardTime = std::array<std::uint16_t, 5>;

// A real calendar moment that fits "YYYY-MM-DD HH:NN".
bool validTime(const CardTime& t);
std::string formatTime(const CardTime& t);
// "YYYY-MM-DD HH:NN", or nothing when bad.
std::optional<CardTime> readTime(const char* text);

} // namespace hotellock
