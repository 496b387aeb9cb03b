#include "web/CardApi.h"

#include <optional>
#include <string>
#include <utility>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "base/DateTime.h"
#include "cards/CardOperations.h"
#include "cards/MessageHandler.h"
#include "server/InterfaceRun.h"
#include "web/ConsoleJson.h"
#include "web/ConsoleLane.h"
#include "web/ConsoleSessions.h"

namespace {

using nlohmann::json;

/// The answer of a card operation: the XML interface's result code, the outcome line with the
/// device's reason for a failure, and the card number.
std::string CardAnswer(const TCardContext& context, bool success, std::string message, int64_t cardNo,
                       TRequestNote& note)
{
    note.Result = CardResultCode(success);
    if (!success) {
        const std::string why = LastDeviceFailure(context);
        if (!why.empty())
            message += "：" + why;
    }
    return Dump({{"resultCode", note.Result}, {"message", message}, {"cardNo", cardNo}});
}

} // namespace

TCardApi::TCardApi(TInterfaceRun& run, TConsoleSessions& sessions, TConsoleLane& lane)
    : Run_(run), Sessions_(sessions), Lane_(lane)
{
}

void TCardApi::Route(httplib::Server& server)
{
    server.Post("/api/readcard", [this](const auto& request, auto& response) { ReadCard(request, response); });
    server.Post("/api/erasecard", [this](const auto& request, auto& response) { EraseCard(request, response); });
    server.Post("/api/issuecard", [this](const auto& request, auto& response) { IssueCard(request, response); });
}

void TCardApi::ReadCard(const httplib::Request& request, httplib::Response& response)
{
    if (!Sessions_.ChangingSession(request, response))
        return;
    const TCardContext context = Run_.Context();
    Lane_.OnLane(request, response, [context](TRequestNote& note) {
        note.Type = "ReadCard";
        const TCardResult result = ::ReadCard(context);
        return CardAnswer(context, result.Success, ReadOutcomeLine(result), result.CardNo, note);
    });
}

void TCardApi::EraseCard(const httplib::Request& request, httplib::Response& response)
{
    if (!Sessions_.ChangingSession(request, response))
        return;
    const TCardContext context = Run_.Context();
    Lane_.OnLane(request, response, [context](TRequestNote& note) {
        note.Type = "EraseCard";
        const bool erased = ::EraseCard(context);
        return CardAnswer(context, erased, EraseOutcomeLine(erased), 0, note);
    });
}

void TCardApi::IssueCard(const httplib::Request& request, httplib::Response& response)
{
    if (!Sessions_.ChangingSession(request, response))
        return;
    const std::optional<json> body = JsonBody(request, response);
    if (!body)
        return;
    TTestCard card;
    const std::optional<std::string> room = TextField(*body, "room");
    if (!room || room->empty())
        return Refuse(response, 400, "请填写房号");
    card.RoomCode = *room;
    card.BuildingCode = TextField(*body, "building").value_or("");
    card.FloorCode = TextField(*body, "floor").value_or("");
    const std::pair<const char*, TDateTime*> times[] = {{"checkIn", &card.CheckIn}, {"checkOut", &card.CheckOut}};
    for (const auto& [key, time] : times) {
        const std::string text = TextField(*body, key).value_or("");
        const std::optional<TDateTime> value = ParseDateTime(text);
        if (!value)
            return Refuse(response, 400, "\"" + text + "\" 不是 YYYY-MM-DD HH:MM:SS 形式的时间");
        *time = *value;
    }
    if (card.CheckOut < card.CheckIn)
        return Refuse(response, 400,
                      "结束时间 " + FormatDateTime(card.CheckOut) + " 早于起始时间 " + FormatDateTime(card.CheckIn)
                          + "，没有写卡");
    const auto copy = body->find("copy");
    card.IsCopy = copy != body->end() && copy->is_boolean() && copy->get<bool>();
    if (const std::optional<std::string> guest = TextField(*body, "guest"); guest && !guest->empty())
        card.GuestName = *guest;
    const TCardContext context = Run_.Context();
    Lane_.OnLane(request, response, [context, card](TRequestNote& note) {
        note.Type = "IssueCard";
        note.Room = card.RoomCode;
        const TCardResult result = WriteTestCard(context, card);
        return CardAnswer(context, result.Success, IssueOutcomeLine(card.RoomCode, result.Success), result.CardNo,
                          note);
    });
}
