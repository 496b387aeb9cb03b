#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

/// The state of the fake encoder library: results and the serial a test scripts, and what the
/// device handed over.
struct TFakeEncoder {
    int16_t OpenResult = 1;
    int16_t ExitResult = 1;
    int16_t MakeResult = 1;
    int16_t ReadResult = 1;
    int16_t ClearResult = 1;
    /// Words 0..3 of the card number MakeGuestCard and ReadCard hand back.
    std::array<uint16_t, 4> Serial{};

    /// The five calls by name, in the order they came.
    std::vector<std::string> Calls;
    /// The whole 256-byte buffer EncodeA0 received.
    std::array<char, 256> HotelCode{};
    std::array<uint16_t, 7> Room{};
    uint16_t CopyFlag = 0xFFFF;
    std::array<uint16_t, 6> Start{};
    std::array<uint16_t, 6> End{};
    /// False once MakeGuestCard or ReadCard saw a non-zero word in a buffer the caller does not set.
    bool UnsetArgumentsZero = true;
};

/// The one fake encoder; tests reset it with `FakeEncoder = TFakeEncoder{}`.
extern TFakeEncoder FakeEncoder;
