#include "roomkeys/RoomKeyRequest.h"

#include <nlohmann/json.hpp>

TRoomKeyRequest ReadRoomKeyRequest(std::string_view body)
{
    const nlohmann::json json = nlohmann::json::parse(body, nullptr, false);
    if (!json.is_object())
        throw TRoomKeyBodyError("the body is not a JSON object");
    const auto text = [&json](const char* key) {
        if (!json.contains(key) || !json[key].is_string())
            throw TRoomKeyBodyError(std::string("the body lacks ") + key);
        return json[key].get<std::string>();
    };
    TRoomKeyRequest request;
    request.KeyType = text("keyType");
    request.EncoderTerminal = text("encoderTerminal");
    request.EncoderId = text("encoderId");
    request.RoomKeyType = text("roomKeyType");
    request.KeyUserType = text("keyUserType");
    text("keyRequestTime");
    if (json.contains("roomId") && json["roomId"].is_string())
        request.RoomId = json["roomId"].get<std::string>();
    return request;
}
