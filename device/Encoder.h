#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// A card as the encoder reads it back.
struct TEncoderCard {
    /// The card's serial, word 0 lowest.
    std::array<uint16_t, 4> Serial{};
    uint16_t Room = 0;
    /// Year, month, day, hour, minute; the sixth word is the library's.
    std::array<uint16_t, 6> Start{};
    std::array<uint16_t, 6> End{};
    uint16_t Copy = 0;
};

/// The encoder library's five calls with their argument shapes spelled out once: the buffers the
/// callers leave unset, the words of a room and a time. Every call gives the library's result
/// code: Encoder::Ok, or a code whose text is a result message.
namespace Encoder {

constexpr int16_t Ok = 1;
/// No card lies on the encoder.
constexpr int16_t NoCard = -1;

/// Whether `code` says the encoder itself could not be reached (not connected, its port not open
/// or taken, no answer on the line), as opposed to an answer about the card.
bool Unreached(int16_t code);

/// The operator's hotel code (UTF-8) as Open takes it: 8-bit text, which the library counts in
/// bytes; nullopt unless it is the 40 bytes the library opens with.
std::optional<std::string> HotelCode(std::string_view text);

/// Opens the encoder for the hotel with this code (8-bit text; more than 255 bytes are cut).
int16_t Open(std::string_view hotelCode);
/// Closes the encoder.
int16_t Close();
/// Makes a guest card for `room` from `start` to `end` (time words as TimeWords gives them); on
/// Ok, `serial` holds the new card's serial.
int16_t MakeGuestCard(uint16_t room, bool isCopy, const std::array<uint16_t, 6>& start,
                      const std::array<uint16_t, 6>& end, std::array<uint16_t, 4>& serial);
/// Reads the card lying on the encoder: everything the library gives.
int16_t ReadCard(TEncoderCard& card);
/// Erases the card lying on the encoder.
int16_t ClearCard();

} // namespace Encoder
