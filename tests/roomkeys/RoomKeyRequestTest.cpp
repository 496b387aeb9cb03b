// Reading a key request's JSON body: what is taken, what is answered 400, and the date-times.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/Clock.h"
#include "roomkeys/RoomKeyRequest.h"
#include "roomkeys/RoomKeyTime.h"

namespace {

using nlohmann::json;

const json Good = {
    {"keyType", "New"},
    {"encoderTerminal", "FD1"},
    {"encoderId", "1"},
    {"roomKeyType", "HardKey"},
    {"keyUserType", "Guest"},
    {"keyRequestTime", "2026-11-03T13:59:58"},
    {"roomId", "0301"},
    {"keyValidityStart", "2026-11-03T14:00:00"},
    {"keyValidityEnd", "2026-11-05T12:00:00"},
};

std::string With(const char* name, json value)
{
    json body = Good;
    if (value.is_discarded())
        body.erase(name);
    else
        body[name] = std::move(value);
    return body.dump();
}

/// What reading `body` throws, or "" when it reads.
std::string BodyError(const std::string& body)
{
    try {
        ReadRoomKeyRequest(body);
        return "";
    } catch (const TRoomKeyBodyError& e) {
        return e.what();
    }
}

TEST(RoomKeyRequest, ReadsTheFieldsAndLeavesValuesToBeJudged)
{
    const TRoomKeyRequest request = ReadRoomKeyRequest(Good.dump());
    EXPECT_EQ(request.KeyType, "New");
    EXPECT_EQ(request.EncoderTerminal, "FD1");
    EXPECT_EQ(request.EncoderId, "1");
    EXPECT_EQ(request.RoomKeyType, "HardKey");
    EXPECT_EQ(request.KeyUserType, "Guest");
    EXPECT_EQ(request.RoomId, "0301");
    ASSERT_TRUE(request.KeyValidityStart && request.KeyValidityEnd);
    EXPECT_EQ(FormatDateTime(*request.KeyValidityStart->Local), "2026-11-03 14:00:00");
    EXPECT_EQ(FormatDateTime(*request.KeyValidityEnd->Local), "2026-11-05 12:00:00");
    EXPECT_EQ(request.NoOfKeys, 1);
    EXPECT_FALSE(request.GuestName);
    EXPECT_EQ(request.AdditionalRooms, 0u);

    // The fields used besides, and values that only carrying the request out can judge.
    const TRoomKeyRequest more = ReadRoomKeyRequest(json{
        {"keyType", "OneShot"},
        {"encoderTerminal", ""},
        {"encoderId", "9"},
        {"roomKeyType", "MobileKey"},
        {"keyUserType", "Staff"},
        {"keyRequestTime", "yesterday"},
        {"keyValidityEnd", "2026-11-05"},
        {"roomId", nullptr},
        {"noOfKeys", 40},
        {"guestName", "李四"},
        {"userId", "clerk7"},
        {"reservationIdList", {{{"id", "81"}, {"type", "Reservation"}}}},
        {"additionalRooms", {{{"roomId", "0302"}}}},
        {"keyOptions", json::array()},
        {"somethingNew", {1, 2}}}.dump());
    EXPECT_EQ(more.KeyType, "OneShot");
    EXPECT_EQ(more.RoomKeyType, "MobileKey");
    EXPECT_EQ(more.KeyRequestTime.Text, "yesterday");
    EXPECT_FALSE(more.KeyRequestTime.Local);
    ASSERT_TRUE(more.KeyValidityEnd);
    EXPECT_FALSE(more.KeyValidityEnd->Local);
    EXPECT_FALSE(more.KeyValidityStart);
    EXPECT_FALSE(more.RoomId) << "null is absent";
    EXPECT_EQ(more.NoOfKeys, 40);
    EXPECT_EQ(more.GuestName, "李四");
    EXPECT_EQ(more.UserId, "clerk7");
    EXPECT_EQ(more.AdditionalRooms, 1u);
}

TEST(RoomKeyRequest, ABodyItCannotTakeNamesWhatIsWrong)
{
    const json absent = json::value_t::discarded;
    struct Case {
        std::string body;
        std::string error;
    };
    std::vector<Case> cases = {
        {"", "请求正文不是 JSON"},
        {"{\"keyType\": \"New\",", "请求正文不是 JSON"},
        {"[1, 2]", "请求正文不是 JSON 对象"},
        {"\"New\"", "请求正文不是 JSON 对象"},
        {"null", "请求正文不是 JSON 对象"},
        {With("keyType", 1), "字段 keyType 应为字符串"},
        {With("encoderId", 7), "字段 encoderId 应为字符串"},
        {With("roomId", 301), "字段 roomId 应为字符串"},
        {With("keyValidityEnd", 20261105), "字段 keyValidityEnd 应为字符串"},
        {With("noOfKeys", "2"), "字段 noOfKeys 应为整数"},
        {With("noOfKeys", 1.5), "字段 noOfKeys 应为整数"},
        {With("guestName", json::array()), "字段 guestName 应为字符串"},
        {With("additionalRooms", "0302"), "字段 additionalRooms 应为数组"},
        {With("keyOptions", json::object()), "字段 keyOptions 应为数组"},
        {With("reservationIdList", 81), "字段 reservationIdList 应为数组"},
    };
    for (const char* required :
         {"keyType", "encoderTerminal", "encoderId", "roomKeyType", "keyUserType", "keyRequestTime"}) {
        cases.push_back({With(required, absent), std::string("缺少必填字段 ") + required});
        cases.push_back({With(required, nullptr), std::string("缺少必填字段 ") + required});
    }
    for (const Case& c : cases)
        EXPECT_EQ(BodyError(c.body), c.error) << c.body;
    // Neither a huge count nor a deep nest of arrays breaks the reading.
    EXPECT_EQ(ReadRoomKeyRequest(With("noOfKeys", UINT64_MAX)).NoOfKeys, INT64_MAX);
    EXPECT_EQ(ReadRoomKeyRequest(With("noOfKeys", INT64_MIN)).NoOfKeys, INT64_MIN);
    const std::string deep(100000, '[');
    EXPECT_EQ(BodyError(deep), "请求正文不是 JSON");
    std::string nested = Good.dump();
    nested.insert(1, R"("keyOptions": )" + deep + std::string(100000, ']') + ",");
    EXPECT_EQ(BodyError(nested), "");
}

TEST(RoomKeyTime, ReadsIso8601AsLocalTime)
{
    const struct {
        const char* text;
        const char* local;
    } written[] = {
        {"2026-11-03T14:00:00", "2026-11-03 14:00:00"},        {"2026-11-03T14:00", "2026-11-03 14:00:00"},
        {"2026-11-03t14:00:07", "2026-11-03 14:00:07"},        {"2026-11-03T14:00:07.25", "2026-11-03 14:00:07"},
        {"2026-02-28T23:59:59,999999", "2026-02-28 23:59:59"},
    };
    for (const auto& c : written) {
        const std::optional<TDateTime> local = ParseIsoDateTime(c.text);
        ASSERT_TRUE(local) << c.text;
        EXPECT_EQ(FormatDateTime(*local), c.local) << c.text;
    }
    EXPECT_EQ(DecodeDateTime(*ParseIsoDateTime("2026-11-03T14:00:07.25")).Millisecond, 250);

    // One moment in every form of offset: the system's zone decides the local time, the same for all.
    const std::optional<TDateTime> utc = Clock::LocalFromUtc(*ParseIsoDateTime("2026-11-03T06:00:00"));
    ASSERT_TRUE(utc);
    for (const char* text :
         {"2026-11-03T06:00:00Z", "2026-11-03T06:00:00z", "2026-11-03T14:00:00+08:00", "2026-11-03T14:00:00+0800",
          "2026-11-03T14:00:00+08", "2026-11-03T01:00:00-05:00", "2026-11-03T01:00:00-0500",
          "2026-11-02T20:30:00-09:30", "2026-11-03T06:00:00+00:00", "2026-11-04T05:00:00+23:00", "2026-11-03T06:00Z"}) {
        const std::optional<TDateTime> local = ParseIsoDateTime(text);
        ASSERT_TRUE(local) << text;
        EXPECT_EQ(FormatDateTime(*local), FormatDateTime(*utc)) << text;
    }

    for (const char* text : {"", "2026-11-03", "2026-11-03T", "2026-11-03T14", "2026-11-03 14:00:00", "2026-11-3T14:00",
                             "2026-02-30T10:00:00", "2026-11-03T24:00:00", "2026-11-03T14:60", "2026-11-03T14:00:61",
                             "2026-11-03T14:00:00.", "2026-11-03T14:00:00+8", "2026-11-03T14:00:00+24:00",
                             "2026-11-03T14:00:00+08:60", "2026-11-03T14:00:00+08:00:00", "2026-11-03T14:00:00ZZ",
                             "2026-11-03T14:00:00 ", "+2026-11-03T14:00:00", "20261103T140000"})
        EXPECT_FALSE(ParseIsoDateTime(text)) << text;

    EXPECT_EQ(FormatIsoDateTime(*ParseDateTime("2026-11-03 14:00:07")), "2026-11-03T14:00:07");
}

} // namespace
