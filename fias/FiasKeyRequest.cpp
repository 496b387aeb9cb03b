#include "fias/FiasKeyRequest.h"

#include <cmath>

#include "cards/RequestError.h"
#include "fias/FiasRecord.h"

namespace {

std::optional<int> Digits(std::string_view text)
{
    if (text.empty() || text.size() > 6)
        return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// "yymmdd" as the day it names, at 00:00; years 00 to 99 are 2000 to 2099.
std::optional<TDateTime> ParseFiasDate(std::string_view text)
{
    if (text.size() != 6 || !Digits(text))
        return std::nullopt;
    return EncodeDateTime({2000 + *Digits(text.substr(0, 2)), *Digits(text.substr(2, 2)), *Digits(text.substr(4, 2))});
}

std::string TwoDigits(int value)
{
    return {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

[[noreturn]] void Refuse(const std::string& why)
{
    throw TRequestError(why);
}

std::string Unreadable(const char* id, const std::string& value)
{
    return "字段 " + std::string(id) + " 无法识别：" + value;
}

} // namespace

std::string FiasDate(TDateTime value)
{
    const TDateTimeParts parts = DecodeDateTime(value);
    return TwoDigits(parts.Year % 100) + TwoDigits(parts.Month) + TwoDigits(parts.Day);
}

std::string FiasTime(TDateTime value)
{
    const TDateTimeParts parts = DecodeDateTime(value);
    return TwoDigits(parts.Hour) + TwoDigits(parts.Minute) + TwoDigits(parts.Second);
}

TFiasKeyRequest ReadFiasKeyRequest(const TFiasRecord& record, TDateTime now, TDateTime checkOutTime)
{
    TFiasKeyRequest request;
    TIssueCardRequest& card = request.Card;
    const std::optional<std::string> room = record.Field("RN");
    if (!room || room->empty())
        Refuse("缺少字段 RN");
    card.RoomCode = *room;
    card.RegisterId = record.Field("WS").value_or("");
    card.GuestName = record.Field("GN").value_or("");

    const std::string kind = record.Field("KT").value_or("N");
    if (kind != "N" && kind != "D")
        Refuse(Unreadable("KT", kind));
    card.IsCopy = kind == "D";
    if (const std::optional<std::string> keys = record.Field("K#")) {
        const std::optional<int> count = Digits(*keys);
        if (!count || *count < 1 || *count > 9)
            Refuse(Unreadable("K#", *keys));
        request.Keys = *count;
    }

    card.CheckIn = now;
    if (const std::optional<std::string> arrival = record.Field("GA")) {
        const std::optional<TDateTime> day = ParseFiasDate(*arrival);
        if (!day)
            Refuse(Unreadable("GA", *arrival));
        if (*day > std::floor(now))
            card.CheckIn = *day;
    }
    const std::optional<std::string> departure = record.Field("GD");
    if (!departure)
        Refuse("缺少字段 GD");
    const std::optional<TDateTime> day = ParseFiasDate(*departure);
    if (!day)
        Refuse(Unreadable("GD", *departure));
    TDateTime time = checkOutTime;
    if (const std::optional<std::string> text = record.Field("DT")) {
        const std::optional<TDateTime> parsed = ParseTimeOfDay(*text);
        if (!parsed)
            Refuse(Unreadable("DT", *text));
        time = *parsed;
    }
    card.CheckOut = *day + time;
    // A card for no stay at all is no card the guest can use.
    if (card.CheckOut < card.CheckIn)
        Refuse("离店时间早于入住时间");
    return request;
}
