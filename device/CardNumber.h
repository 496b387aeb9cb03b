#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// The card text of a serial the encoder hands back in words 0..3 (word 0 lowest): words 3..0,
/// each taken as a signed 16-bit value widened to 32 bits, in upper-case hex of at least two
/// digits. Words 0x4D 0x3C 0x2B 0x1A give "1A2B3C4D"; a word with its top bit set gives eight digits.
std::string CardText(const uint16_t* words);

/// The card text read as a hexadecimal number; nullopt when it is not hex or does not fit a
/// signed 64-bit number (only possible with serial words outside 0..255).
std::optional<int64_t> CardNumberFromText(std::string_view text);
