#include "roomkeys/RoomKeyRequest.h"

#include <nlohmann/json.hpp>

#include "roomkeys/RoomKeyTime.h"

namespace {

using nlohmann::json;

/// The field `name`, or nullptr when it is absent or null: null is how some PMSs leave one out.
const json* Field(const json& body, const char* name)
{
    const auto found = body.find(name);
    return found == body.end() || found->is_null() ? nullptr : &*found;
}

const json& Required(const json& body, const char* name)
{
    const json* field = Field(body, name);
    if (!field)
        throw TRoomKeyBodyError(std::string("缺少必填字段 ") + name);
    return *field;
}

[[noreturn]] void WrongType(const char* name, const char* type)
{
    throw TRoomKeyBodyError(std::string("字段 ") + name + " 应为" + type);
}

std::string Text(const json& field, const char* name)
{
    if (!field.is_string())
        WrongType(name, "字符串");
    return field.get<std::string>();
}

std::optional<std::string> OptionalText(const json& body, const char* name)
{
    const json* field = Field(body, name);
    return field ? std::optional(Text(*field, name)) : std::nullopt;
}

TRoomKeyTime Time(const json& field, const char* name)
{
    std::string text = Text(field, name);
    const std::optional<TDateTime> local = ParseIsoDateTime(text);
    return {std::move(text), local};
}

std::optional<TRoomKeyTime> OptionalTime(const json& body, const char* name)
{
    const json* field = Field(body, name);
    return field ? std::optional(Time(*field, name)) : std::nullopt;
}

/// The entries of a list field; none when it is absent.
size_t ListLength(const json& body, const char* name)
{
    const json* field = Field(body, name);
    if (!field)
        return 0;
    if (!field->is_array())
        WrongType(name, "数组");
    return field->size();
}

} // namespace

TRoomKeyRequest ReadRoomKeyRequest(std::string_view body)
{
    // Depth is bounded by the body's size, which the server limits; no exceptions from the parser.
    const json document = json::parse(body.begin(), body.end(), nullptr, false);
    if (document.is_discarded())
        throw TRoomKeyBodyError("请求正文不是 JSON");
    if (!document.is_object())
        throw TRoomKeyBodyError("请求正文不是 JSON 对象");

    TRoomKeyRequest request;
    request.KeyType = Text(Required(document, "keyType"), "keyType");
    request.EncoderTerminal = Text(Required(document, "encoderTerminal"), "encoderTerminal");
    request.EncoderId = Text(Required(document, "encoderId"), "encoderId");
    request.RoomKeyType = Text(Required(document, "roomKeyType"), "roomKeyType");
    request.KeyUserType = Text(Required(document, "keyUserType"), "keyUserType");
    request.KeyRequestTime = Time(Required(document, "keyRequestTime"), "keyRequestTime");
    request.RoomId = OptionalText(document, "roomId");
    request.KeyValidityStart = OptionalTime(document, "keyValidityStart");
    request.KeyValidityEnd = OptionalTime(document, "keyValidityEnd");
    if (const json* keys = Field(document, "noOfKeys")) {
        if (!keys->is_number_integer())
            WrongType("noOfKeys", "整数");
        request.NoOfKeys =
            keys->is_number_unsigned() && keys->get<uint64_t>() > INT64_MAX ? INT64_MAX : keys->get<int64_t>();
    }
    request.GuestName = OptionalText(document, "guestName");
    request.UserId = OptionalText(document, "userId");
    request.AdditionalRooms = ListLength(document, "additionalRooms");
    // Read for their shape only: a card here opens its room whatever the reservations or options.
    ListLength(document, "reservationIdList");
    ListLength(document, "keyOptions");
    return request;
}
