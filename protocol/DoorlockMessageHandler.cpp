#include "protocol/DoorlockMessageHandler.h"

#include <pugixml.hpp>

#include "base/Clock.h"
#include "device/BaseDoorlock.h"
#include "host/Connection.h"
#include "protocol/IssueCardRequest.h"
#include "protocol/RequestDocument.h"
#include "protocol/Response.h"
#include "store/DoorlockRecordManager.h"
#include "store/LogFile.h"
#include "store/SysOption.h"

namespace {

/// The issue-card settings, taken from the system options at each request.
struct TIssueCardSettings {
    int32_t DelayMinutes = 0;
    int32_t DelayMinutes2 = 0;
    bool UseNativeDoorlockDb = false;
    bool SaveDoorlockRecord = false;
};

TIssueCardSettings CurrentSettings()
{
    if (SysOption == nullptr)
        return {};
    return {SysOption->DelayMinutes, SysOption->DelayMinutes2, SysOption->UseNativeDoorlockDb,
            SysOption->SaveDoorlockRecord};
}

void SetOutcome(TResponse& response, bool success, const char* successMessage, const char* failureMessage)
{
    response.ResultCode = success ? "200" : "500";
    response.ResultMessage = success ? successMessage : failureMessage;
}

} // namespace

void TDoorlockMessageHandler::HandleRequest(TConnection& connection, const std::string& request)
{
    WriteLog("收到消息: \r\n" + request);
    pugi::xml_document document;
    TResponse response;
    const pugi::xml_node root = RequestDocument::Parse(document, request);
    const std::string type = RequestDocument::RequestType(root);
    WriteLog("执行操作->");

    bool answered = true;
    std::string outcomeLine;
    if (type == "IssueCard") {
        const bool issued = HandleIssueCard(root, response.CardNo);
        SetOutcome(response, issued, "发卡成功", "发卡失败");
        outcomeLine = "房间(" + RequestDocument::ChildText(root, IssueCardField::RoomCode)
                      + (issued ? ")发卡成功" : ")发卡失败");
    } else if (type == "ReadCard") {
        int64_t cardNo = 0;
        const bool read = HandleReadCard(cardNo);
        SetOutcome(response, read, "读卡成功", "读卡失败");
        if (read)
            response.CardNo = cardNo;
        outcomeLine = read ? "读卡成功，卡号为：" + std::to_string(cardNo) : "读卡失败";
    } else if (type == "EraseCard") {
        const bool erased = HandleEraseCard();
        SetOutcome(response, erased, "注销卡成功 ", "注销卡失败 ");
        outcomeLine = erased ? "注销卡成功" : "注销卡失败";
    } else {
        answered = false;
    }

    if (answered) {
        WriteLog(outcomeLine);
        SendResponse(connection, ResponseToXml(response));
    }
    WriteLog("完成一次操作");
}

bool TDoorlockMessageHandler::HandleIssueCard(const pugi::xml_node& root, int64_t& CardNo)
{
    const TIssueCardSettings settings = CurrentSettings();
    const TIssueCardRequest request =
        ReadIssueCardRequest(root, settings.DelayMinutes, settings.DelayMinutes2);
    const std::string roomNo = request.FullRoomNo();
    // Without a record store there is no stored time and nothing to write.
    TDoorlockRecordManager* const records = DoorlockRecordManager;

    TDateTime cardStart = request.CheckIn;
    if (settings.UseNativeDoorlockDb) {
        cardStart = request.IsCopy && records != nullptr ? records->GetLastCheckInTime(roomNo) : 0;
        if (cardStart == 0) {
            cardStart = ShiftMinutesBack(Clock::Now(), settings.DelayMinutes);
            // A copy for a room never seen starts the room's history.
            if (request.IsCopy && records != nullptr)
                records->AddRoom(roomNo, cardStart);
        }
    }

    const bool issued = DoorlockDevice != nullptr
                        && DoorlockDevice->IssueCard(request.RegisterId, request.BuildingCode,
                                                     request.FloorCode, request.RoomCode,
                                                     request.GuestName, cardStart, request.CheckOut,
                                                     request.IsCopy, CardNo);
    if (records == nullptr)
        return issued;
    const TRecordWrites writes(*records);
    if (issued && settings.UseNativeDoorlockDb && !request.IsCopy)
        records->SetLastCheckInTime(roomNo, cardStart);
    if (settings.SaveDoorlockRecord)
        records->AddIssueCardRecord(request.RegisterId, issued ? std::to_string(CardNo) : "0", roomNo,
                                    1, cardStart, request.CheckIn, request.CheckOut, request.IsCopy,
                                    request.GuestName, Clock::Now());
    return issued;
}

bool TDoorlockMessageHandler::HandleReadCard(int64_t& CardNo)
{
    return DoorlockDevice != nullptr && DoorlockDevice->ReadCard(CardNo);
}

bool TDoorlockMessageHandler::HandleEraseCard()
{
    return DoorlockDevice != nullptr && DoorlockDevice->EraseCard();
}
