#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/DateTime.h"

/// A body the API cannot take at all: answered 400 in the API's error form, `what()` the detail.
class TRoomKeyBodyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A date-time field as sent, and the local time it names when it reads as one.
struct TRoomKeyTime {
    std::string Text;
    std::optional<TDateTime> Local;
};

/// A key request as the PMS sent it (the fields under the API's names, parsed but not yet judged).
struct TRoomKeyRequest {
    std::string KeyType;
    std::string EncoderTerminal;
    std::string EncoderId;
    std::string RoomKeyType;
    std::string KeyUserType;
    TRoomKeyTime KeyRequestTime;
    std::optional<std::string> RoomId;
    std::optional<TRoomKeyTime> KeyValidityStart;
    std::optional<TRoomKeyTime> KeyValidityEnd;
    int64_t NoOfKeys = 1;
    /// `guestName`: the guest the card is for, when the PMS sends one (`userId` is who asked).
    std::optional<std::string> GuestName;
    std::optional<std::string> UserId;
    /// How many rooms besides `roomId` the card should open (`additionalRooms`).
    size_t AdditionalRooms = 0;
};

/// Reads a request body: throws TRoomKeyBodyError when it is not a JSON object, lacks a required
/// field or has a field of the wrong JSON type (the detail names it). Values present but unusable
/// (an unknown keyType, a bad date) do not throw: carrying the request out answers them UR, naming
/// the field.
TRoomKeyRequest ReadRoomKeyRequest(std::string_view body);
