#include "roomkeys/RoomKeyHandler.h"

#include <algorithm>

#include "base/ControlText.h"
#include "base/Log.h"
#include "net/BoundedIo.h"
#include "server/DeskClient.h"
#include "server/DeskRequests.h"

namespace {

/// The encoder id as the route reads it: an empty one names no desk, which means this one.
std::optional<std::string> EncoderId(const TRoomKeyRequest& request)
{
    if (request.EncoderId.empty())
        return std::nullopt;
    return request.EncoderId;
}

TRoomKeyOutcome Refused(std::string why)
{
    TRoomKeyOutcome outcome;
    outcome.Text = std::move(why);
    return outcome;
}

/// The outcome of issuing `wanted` cards of `card` of which `cardNos` were made; `why` tells what
/// stopped it when fewer were. Nothing made for want of a card on the encoder is worth a retry.
TRoomKeyOutcome IssueOutcome(const TIssueCardRequest& card, int wanted, std::vector<int64_t> cardNos,
                             const std::string& why, bool noCard)
{
    TRoomKeyOutcome outcome;
    const int made = static_cast<int>(cardNos.size());
    outcome.Code = made == wanted ? "OK" : made == 0 && noCard ? "RY" : "UR";
    outcome.Keys = made;
    outcome.CardNos = std::move(cardNos);
    outcome.RoomId = card.RoomCode;
    outcome.Start = card.CheckIn;
    outcome.End = card.CheckOut;
    if (made == wanted)
        outcome.Text = wanted == 1 ? "发卡成功" : "发卡成功，共 " + std::to_string(made) + " 张";
    else
        outcome.Text = FailureText("发卡", why) + (made > 0 ? "（已制卡 " + std::to_string(made) + " 张）" : "");
    return outcome;
}

const char* Operation(TRoomKeyWork::TAction action)
{
    return action == TRoomKeyWork::TAction::Remove ? "注销卡" : "读卡";
}

} // namespace

TRoomKeyHandler::TRoomKeyHandler(TCardContext context, std::optional<std::string> encoderId, std::vector<TDesk> desks)
    : Context_(std::move(context)), Desks_(std::move(encoderId), std::move(desks))
{
}

bool TRoomKeyHandler::AtAnotherDesk(const TRoomKeyRequest& request) const
{
    return Desks_.Route(EncoderId(request)).Where == TDeskRoute::TWhere::Desk;
}

std::string TRoomKeyHandler::Handle(const TRoomKeyRequest& request, TRequestNote& note,
                                    std::chrono::milliseconds deskBound, const TWakeEvent* stop) const
{
    TRoomKeyOutcome outcome;
    try {
        outcome = CarryOut(request, deskBound, stop);
    } catch (const TRoomKeyRefusal& e) {
        outcome = Refused(e.what());
    } catch (const std::exception& e) {
        // A fault of the program, not of the request: the PMS still gets its answer.
        outcome = Refused(std::string("内部错误：") + e.what());
    }
    note.Source = TRequestSource::RoomKeys;
    note.Type = request.KeyType;
    note.Room = outcome.RoomId.value_or(request.RoomId.value_or(""));
    note.Result = outcome.Code;
    return RoomKeyAnswer(request, outcome, Context_.Now());
}

std::string TRoomKeyHandler::Busy(const TRoomKeyRequest& request) const
{
    TRoomKeyOutcome outcome;
    outcome.Code = "BY";
    outcome.Text = "编码器忙，请稍后再试";
    return RoomKeyAnswer(request, outcome, Context_.Now());
}

TRoomKeyOutcome TRoomKeyHandler::CarryOut(const TRoomKeyRequest& request, std::chrono::milliseconds deskBound,
                                          const TWakeEvent* stop) const
{
    const TDeskRoute::TRoute route = Desks_.Route(EncoderId(request));
    if (route.Where == TDeskRoute::TWhere::Unknown)
        return Refused("编码器 " + EscapeControls(request.EncoderId, TLineBreaks::Escape)
                       + " 不属于本机，也不在 Desks 中");
    if (route.Where == TDeskRoute::TWhere::Desk)
        return AtDesk(*route.Desk, request, deskBound, stop);
    return Here(request);
}

TRoomKeyOutcome TRoomKeyHandler::Here(const TRoomKeyRequest& request) const
{
    // The log reads as for an XML request: a request that cannot be carried out ends after the first line.
    Context_.Log->WriteLine("执行操作->");
    const TRoomKeyWork work = JudgeRoomKeyRequest(request, Context_.Now());
    const TRoomKeyOutcome outcome = work.Action == TRoomKeyWork::TAction::Issue  ? IssueHere(work)
                                    : work.Action == TRoomKeyWork::TAction::Read ? ReadHere()
                                                                                 : EraseHere();
    Context_.Log->WriteLine("完成一次操作");
    return outcome;
}

TRoomKeyOutcome TRoomKeyHandler::IssueHere(const TRoomKeyWork& work) const
{
    TIssueCardRequest card = work.Card;
    std::vector<int64_t> cardNos;
    std::string why;
    bool noCard = false;
    while (static_cast<int>(cardNos.size()) < work.Keys) {
        const TCardResult result = IssueCard(Context_, card);
        Context_.Log->WriteLine(IssueOutcomeLine(card.RoomCode, result.Success));
        if (!result.Success) {
            why = LastDeviceFailure(Context_);
            noCard = FoundNoCard(Context_);
            break;
        }
        cardNos.push_back(result.CardNo);
        // Every key after the first opens the same stay.
        card.IsCopy = true;
    }
    return IssueOutcome(work.Card, work.Keys, std::move(cardNos), why, noCard);
}

TRoomKeyOutcome TRoomKeyHandler::ReadHere() const
{
    TCardContents card;
    TCardResult result;
    result.Success = ReadCardContents(Context_, card);
    result.CardNo = card.CardNo;
    Context_.Log->WriteLine(ReadOutcomeLine(result));
    TRoomKeyOutcome outcome;
    if (!result.Success) {
        outcome.Code = FoundNoCard(Context_) ? "RY" : "UR";
        outcome.Text = FailureText("读卡", LastDeviceFailure(Context_));
        return outcome;
    }
    outcome.Code = "OK";
    outcome.Text = card.HasStay ? "读卡成功" : "读卡成功：空白卡";
    outcome.Keys = 1;
    outcome.CardNos = {card.CardNo};
    // A blank card opens no room: the answer names none.
    outcome.RoomId = card.RoomCode;
    if (card.HasStay) {
        outcome.Start = card.StartTime;
        outcome.End = card.EndTime;
    }
    return outcome;
}

TRoomKeyOutcome TRoomKeyHandler::EraseHere() const
{
    const bool erased = EraseCard(Context_);
    Context_.Log->WriteLine(EraseOutcomeLine(erased));
    TRoomKeyOutcome outcome;
    if (!erased) {
        outcome.Code = FoundNoCard(Context_) ? "RY" : "UR";
        outcome.Text = FailureText("注销卡", LastDeviceFailure(Context_));
        return outcome;
    }
    outcome.Code = "OK";
    outcome.Text = "注销卡成功";
    outcome.Keys = 1;
    return outcome;
}

TRoomKeyOutcome TRoomKeyHandler::AtDesk(const TDesk& desk, const TRoomKeyRequest& request,
                                        std::chrono::milliseconds deskBound, const TWakeEvent* stop) const
{
    Context_.Log->WriteLine("转交发卡台 " + desk.Id + "（" + desk.Address() + "）处理");
    const TRoomKeyWork work = JudgeRoomKeyRequest(request, Context_.Now());
    if (work.Action == TRoomKeyWork::TAction::Issue) {
        TIssueCardRequest card = work.Card;
        std::vector<int64_t> cardNos;
        std::string why;
        // The keys together take at most deskBound: the PMS's wait is for the whole request.
        const auto deadline = std::chrono::steady_clock::now() + deskBound;
        while (static_cast<int>(cardNos.size()) < work.Keys) {
            const std::chrono::milliseconds bound =
                cardNos.empty() ? deskBound : std::max(std::chrono::milliseconds(0), TimeLeft(deadline));
            const TDeskReply reply = AskDesk(desk, DeskIssueCardRequest(card), bound, stop);
            const TDeskResult result = ReadDeskReply(reply);
            if (!result.Readable || !result.Ok) {
                // The desk's XML answer says only that it failed, never why: its own log does.
                why = DeskTrouble(reply, desk);
                break;
            }
            cardNos.push_back(result.CardNo);
            card.IsCopy = true;
        }
        return IssueOutcome(work.Card, work.Keys, std::move(cardNos), why, false);
    }
    const TDeskReply reply = AskDesk(
        desk, DeskRequest(work.Action == TRoomKeyWork::TAction::Read ? "ReadCard" : "EraseCard"), deskBound, stop);
    const TDeskResult result = ReadDeskReply(reply);
    TRoomKeyOutcome outcome;
    if (!result.Readable || !result.Ok) {
        outcome.Text = FailureText(Operation(work.Action), DeskTrouble(reply, desk));
        return outcome;
    }
    outcome.Code = "OK";
    outcome.Text = std::string(Operation(work.Action)) + "成功";
    outcome.Keys = 1;
    // A read there gives only the card's number; an erase gives none.
    if (work.Action == TRoomKeyWork::TAction::Read)
        outcome.CardNos = {result.CardNo};
    return outcome;
}
