#include "cards/CardOperations.h"

#include "base/ControlText.h"
#include "device/BaseDoorlock.h"
#include "settings/SysOption.h"
#include "store/DoorlockRecordManager.h"

namespace {

/// The settings of one issue, taken once so that the whole issue sees the same values.
struct TIssueSettings {
    explicit TIssueSettings(const TSysOption& options)
        : DelayMinutes(options.DelayMinutes), DelayMinutes2(options.DelayMinutes2),
          UseNativeDoorlockDb(options.UseNativeDoorlockDb), SaveDoorlockRecord(options.SaveDoorlockRecord)
    {
    }
    int32_t DelayMinutes;
    int32_t DelayMinutes2;
    bool UseNativeDoorlockDb;
    bool SaveDoorlockRecord;
};

/// Issues `card`, whose check-in and check-out are already as they go on the card and into the
/// record, and records the attempt. Every way of issuing a card shares these steps.
TCardResult IssueAndRecord(const TCardContext& context, const TIssueSettings& settings,
                           const TIssueCardRequest& card)
{
    const std::string roomNo = card.FullRoomNo();
    TDoorlockRecordManager* const records = context.Records.get();

    TDateTime cardStart = card.CheckIn;
    if (settings.UseNativeDoorlockDb) {
        cardStart = card.IsCopy && records != nullptr ? records->GetLastCheckInTime(roomNo) : 0;
        if (cardStart == 0) {
            cardStart = ShiftMinutesBack(context.Now(), settings.DelayMinutes);
            // A copy for a room never seen starts the room's history.
            if (card.IsCopy && records != nullptr)
                records->AddRoom(roomNo, cardStart);
        }
    }

    TCardResult result;
    result.Success = context.Device != nullptr
                     && context.Device->IssueCard(card.RegisterId, card.BuildingCode, card.FloorCode,
                                                  card.RoomCode, card.GuestName, cardStart, card.CheckOut,
                                                  card.IsCopy, result.CardNo);
    if (records == nullptr)
        return result;
    const TRecordWrites writes(*records);
    if (result.Success && settings.UseNativeDoorlockDb && !card.IsCopy)
        records->SetLastCheckInTime(roomNo, cardStart);
    if (settings.SaveDoorlockRecord)
        records->AddIssueCardRecord(card.RegisterId, result.Success ? std::to_string(result.CardNo) : "0",
                                    roomNo, 1, cardStart, card.CheckIn, card.CheckOut, card.IsCopy,
                                    card.GuestName, context.Now());
    return result;
}

} // namespace

TCardResult IssueCard(const TCardContext& context, const TIssueCardRequest& request)
{
    const TIssueSettings settings(*context.Options);
    TIssueCardRequest card = request;
    card.CheckIn = ShiftMinutesBack(request.CheckIn, settings.DelayMinutes);
    card.CheckOut = ShiftMinutes(request.CheckOut, settings.DelayMinutes2);
    return IssueAndRecord(context, settings, card);
}

TCardResult WriteTestCard(const TCardContext& context, const TTestCard& card)
{
    TIssueCardRequest issue;
    issue.BuildingCode = card.BuildingCode;
    issue.FloorCode = card.FloorCode;
    issue.RoomCode = card.RoomCode;
    issue.GuestName = card.GuestName;
    issue.CheckIn = card.CheckIn;
    issue.CheckOut = card.CheckOut;
    issue.IsCopy = card.IsCopy;
    return IssueAndRecord(context, TIssueSettings(*context.Options), issue);
}

TCardResult ReadCard(const TCardContext& context)
{
    TCardResult result;
    result.Success = context.Device != nullptr && context.Device->ReadCard(result.CardNo);
    return result;
}

bool EraseCard(const TCardContext& context)
{
    return context.Device != nullptr && context.Device->EraseCard();
}

bool ReadCardContents(const TCardContext& context, TCardContents& card)
{
    return context.Device != nullptr && context.Device->ReadCardContents(card);
}

std::string LastDeviceFailure(const TCardContext& context)
{
    return context.Device != nullptr ? context.Device->LastFailure() : "";
}

bool FoundNoCard(const TCardContext& context)
{
    return context.Device != nullptr && context.Device->FoundNoCard();
}

std::string FailureText(const std::string& what, const std::string& why)
{
    return why.empty() ? what + "失败" : what + "失败：" + why;
}

std::string IssueOutcomeLine(const std::string& roomCode, bool issued)
{
    return "房间(" + EscapeControls(roomCode, TLineBreaks::Escape) + (issued ? ")发卡成功" : ")发卡失败");
}

std::string ReadOutcomeLine(const TCardResult& result)
{
    return result.Success ? "读卡成功，卡号为：" + std::to_string(result.CardNo) : "读卡失败";
}

std::string EraseOutcomeLine(bool erased)
{
    return erased ? "注销卡成功" : "注销卡失败";
}

const char* CardResultCode(bool success)
{
    return success ? "200" : "500";
}
