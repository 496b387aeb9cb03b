#include "fias/FiasKeyHandler.h"

#include "base/ControlText.h"
#include "base/Log.h"
#include "cards/RequestError.h"
#include "fias/FiasDeskRequests.h"
#include "fias/FiasKeyRequest.h"
#include "server/DeskRequests.h"

namespace {

std::optional<std::string> KeyCoder(const TFiasRecord& request)
{
    std::optional<std::string> keyCoder = request.Field("KC");
    if (keyCoder && keyCoder->empty())
        return std::nullopt;
    return keyCoder;
}

TFiasOutcome Refused(std::string why)
{
    TFiasOutcome outcome;
    outcome.ClearText = std::move(why);
    return outcome;
}

} // namespace

TFiasKeyHandler::TFiasKeyHandler(TCardContext context, TDateTime checkOutTime, TDeskRoute desks,
                                 std::chrono::milliseconds deskBound)
    : Context_(std::move(context)), CheckOutTime_(checkOutTime), Desks_(std::move(desks)), DeskBound_(deskBound)
{
}

TFiasRecord TFiasKeyHandler::Handle(const TFiasRecord& request, const TWakeEvent* stop)
{
    TFiasOutcome outcome;
    try {
        outcome = CarryOut(request, stop);
    } catch (const TRequestError& e) {
        outcome = Refused(e.what());
    }
    return KeyAnswer(request, outcome, Context_.Now());
}

bool TFiasKeyHandler::AtAnotherDesk(const TFiasRecord& request) const
{
    return Desks_.Route(KeyCoder(request)).Where == TDeskRoute::TWhere::Desk;
}

TFiasOutcome TFiasKeyHandler::CarryOut(const TFiasRecord& request, const TWakeEvent* stop)
{
    const TDeskRoute::TRoute route = Desks_.Route(KeyCoder(request));
    if (route.Where == TDeskRoute::TWhere::Unknown)
        return Refused("编码器 " + EscapeControls(*KeyCoder(request), TLineBreaks::Escape) + " 不属于本机，也不在 Desks 中");
    if (route.Where == TDeskRoute::TWhere::Desk)
        return AtDesk(*route.Desk, request, stop);

    // The log reads as for an XML request: a request that cannot be read ends after the first line.
    Context_.Log->WriteLine("执行操作->");
    const TFiasOutcome outcome =
        request.Type == "KR" ? IssueHere(request) : request.Type == "KD" ? EraseHere() : ReadHere();
    Context_.Log->WriteLine("完成一次操作");
    return outcome;
}

TFiasOutcome TFiasKeyHandler::IssueHere(const TFiasRecord& request)
{
    const TFiasKeyRequest keys = ReadFiasKeyRequest(request, Context_.Now(), CheckOutTime_);
    TIssueCardRequest card = keys.Card;
    int made = 0;
    int64_t lastCardNo = 0;
    std::string why;
    for (; made < keys.Keys; ++made) {
        const TCardResult result = IssueCard(Context_, card);
        Context_.Log->WriteLine(IssueOutcomeLine(card.RoomCode, result.Success));
        if (!result.Success) {
            why = LastDeviceFailure(Context_);
            break;
        }
        lastCardNo = result.CardNo;
        // Every key after the first opens the same stay.
        card.IsCopy = true;
    }
    return KeysOutcome(keys.Keys, made, lastCardNo, why);
}

TFiasOutcome TFiasKeyHandler::EraseHere()
{
    const bool erased = EraseCard(Context_);
    Context_.Log->WriteLine(EraseOutcomeLine(erased));
    TFiasOutcome outcome;
    outcome.Ok = erased;
    outcome.ClearText = erased ? "注销卡成功" : FailureText("注销卡", LastDeviceFailure(Context_));
    return outcome;
}

TFiasOutcome TFiasKeyHandler::ReadHere()
{
    TCardContents card;
    TCardResult result;
    result.Success = ReadCardContents(Context_, card);
    result.CardNo = card.CardNo;
    Context_.Log->WriteLine(ReadOutcomeLine(result));
    TFiasOutcome outcome;
    outcome.Ok = result.Success;
    if (!result.Success) {
        outcome.ClearText = FailureText("读卡", LastDeviceFailure(Context_));
        return outcome;
    }
    outcome.ClearText = "读卡成功";
    outcome.CardNo = card.CardNo;
    outcome.Card = card;
    return outcome;
}

TFiasOutcome TFiasKeyHandler::AtDesk(const TDesk& desk, const TFiasRecord& request, const TWakeEvent* stop)
{
    Context_.Log->WriteLine("转交发卡台 " + desk.Id + "（" + desk.Address() + "）处理");
    std::vector<TDeskReply> replies;
    if (request.Type != "KR") {
        replies.push_back(AskDesk(desk, DeskRequest(request.Type == "KD" ? "EraseCard" : "ReadCard"), DeskBound_,
                                  stop));
        return DeskOutcome(request.Type, 1, replies, desk);
    }
    const TFiasKeyRequest keys = ReadFiasKeyRequest(request, Context_.Now(), CheckOutTime_);
    TIssueCardRequest card = keys.Card;
    for (int key = 0; key < keys.Keys; ++key) {
        replies.push_back(AskDesk(desk, DeskIssueCardRequest(card), DeskBound_, stop));
        if (!DeskSucceeded(replies.back()))
            break;
        card.IsCopy = true;
    }
    return DeskOutcome("KR", keys.Keys, replies, desk);
}
