#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

/// A body the API cannot take at all: answered 400 in the API's error form, `what()` the detail.
class TRoomKeyBodyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A key request as the PMS sent it (parsed but not yet judged).
struct TRoomKeyRequest {
    std::string KeyType;
    std::string EncoderTerminal;
    std::string EncoderId;
    std::string RoomKeyType;
    std::string KeyUserType;
    std::string RoomId;
};

/// Reads a request body: throws TRoomKeyBodyError when it is not a JSON object or lacks a required
/// field (the detail names it).
TRoomKeyRequest ReadRoomKeyRequest(std::string_view body);
