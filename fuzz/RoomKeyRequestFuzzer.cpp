// A key request's JSON body, as any client of the room-key API may send it: read against a plain
// reading of the rules, judged, and answered.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "FuzzSupport.h"
#include "roomkeys/RoomKeyAnswer.h"
#include "roomkeys/RoomKeyRequest.h"
#include "roomkeys/RoomKeyTime.h"
#include "roomkeys/RoomKeyWork.h"

namespace {

using nlohmann::json;

constexpr const char* Required[] = {"keyType",     "encoderTerminal", "encoderId",
                                    "roomKeyType", "keyUserType",     "keyRequestTime"};
constexpr const char* Texts[] = {"roomId", "keyValidityStart", "keyValidityEnd", "guestName", "userId"};
constexpr const char* Lists[] = {"reservationIdList", "additionalRooms", "keyOptions"};

bool Given(const json& body, const char* name)
{
    return body.contains(name) && !body[name].is_null();
}

/// Whether the body is one the API takes: an object, every required field a string, the other
/// fields it reads absent, null or of their type.
bool Takes(const json& body)
{
    if (body.is_discarded() || !body.is_object())
        return false;
    for (const char* name : Required)
        if (!Given(body, name) || !body[name].is_string())
            return false;
    for (const char* name : Texts)
        if (Given(body, name) && !body[name].is_string())
            return false;
    for (const char* name : Lists)
        if (Given(body, name) && !body[name].is_array())
            return false;
    return !Given(body, "noOfKeys") || body["noOfKeys"].is_number_integer();
}

/// A time read as local time is written back as one that reads the same, to the second.
void CheckTime(const TRoomKeyTime& time, std::string_view body)
{
    if (!time.Local)
        return;
    const std::string written = FormatIsoDateTime(*time.Local);
    const std::optional<TDateTime> again = ParseIsoDateTime(written);
    Require(again && FormatIsoDateTime(*again) == written, "a time written does not read back", Printable(body));
}

void CheckJudged(const TRoomKeyRequest& request, std::string_view body)
{
    constexpr TDateTime now = 46329.5; // 2026-11-03 12:00
    TRoomKeyWork work;
    try {
        work = JudgeRoomKeyRequest(request, now);
    } catch (const TRoomKeyRefusal& e) {
        Require(*e.what() != '\0', "a refusal says nothing", Printable(body));
        return;
    }
    if (work.Action != TRoomKeyWork::TAction::Issue)
        return;
    Require(work.Keys >= 1 && work.Keys <= MaxRoomKeys, "a number of keys out of range", Printable(body));
    Require(work.Card.CheckIn >= now && work.Card.CheckOut >= work.Card.CheckIn, "a stay before now or reversed",
            Printable(body));
    Require(!work.Card.RoomCode.empty() && work.Card.RoomCode == *request.RoomId, "the card's room is not roomId",
            Printable(body));
}

void CheckAnswer(const TRoomKeyRequest& request, std::string_view body)
{
    TRoomKeyOutcome outcome;
    outcome.Text = "x";
    const json answer = json::parse(RoomKeyAnswer(request, outcome, 46329.5), nullptr, false);
    Require(answer.is_object() && answer.size() == 12 && answer["encoderId"] == request.EncoderId
                && answer.contains("keyTrack") && answer["keyTrack"].is_array(),
            "the answer is not the answer's shape", Printable(body));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const json plain = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    TRoomKeyRequest request;
    try {
        request = ReadRoomKeyRequest(bytes);
    } catch (const TRoomKeyBodyError& e) {
        Require(!Takes(plain), std::string("a body the rules take was refused: ") + e.what(), Printable(bytes));
        return 0;
    }
    Require(Takes(plain), "a body the rules refuse was taken", Printable(bytes));
    Require(request.KeyType == plain["keyType"] && request.EncoderId == plain["encoderId"]
                && request.KeyRequestTime.Text == plain["keyRequestTime"]
                && request.RoomId.has_value() == Given(plain, "roomId"),
            "fields read differ from the body's", Printable(bytes));
    CheckTime(request.KeyRequestTime, bytes);
    for (const std::optional<TRoomKeyTime>& time : {request.KeyValidityStart, request.KeyValidityEnd})
        if (time)
            CheckTime(*time, bytes);
    CheckJudged(request, bytes);
    CheckAnswer(request, bytes);
    return 0;
}
