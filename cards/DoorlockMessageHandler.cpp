#include "cards/DoorlockMessageHandler.h"

#include <pugixml.hpp>

#include "base/Log.h"
#include "cards/Outcome.h"
#include "cards/RequestDocument.h"
#include "cards/RequestError.h"
#include "cards/RequestLog.h"

TDoorlockMessageHandler::TDoorlockMessageHandler(TCardContext context) : Context_(std::move(context)) {}

std::optional<std::string> TDoorlockMessageHandler::HandleRequest(const std::string& request)
{
    TLog& log = *Context_.Log;
    LogReceivedRequest(log, request);
    try {
        pugi::xml_document document;
        const pugi::xml_node root = RequestDocument::Parse(document, request);
        const std::string type = RequestDocument::RequestType(root);
        Note_.Type = type;
        log.WriteLine("执行操作->");

        std::optional<TResponse> response;
        if (type == "IssueCard")
            response = HandleIssueCard(root);
        else if (type == "ReadCard")
            response = HandleReadCard();
        else if (type == "EraseCard")
            response = HandleEraseCard();
        log.WriteLine("完成一次操作");
        if (!response)
            return std::nullopt;
        Note_.Result = response->ResultCode;
        return ResponseToXml(*response);
    } catch (const TRequestError&) {
        // A request that cannot be read ends here, unanswered.
        return std::nullopt;
    }
}

TResponse TDoorlockMessageHandler::HandleIssueCard(const pugi::xml_node& root)
{
    const TIssueCardRequest request = ReadIssueCardRequest(root);
    Note_.Room = request.RoomCode;
    const TCardResult result = IssueCard(Context_, request);
    TResponse response = Outcome<TResponse>(result.Success, "发卡成功", "发卡失败");
    response.CardNo = result.CardNo;
    Context_.Log->WriteLine(IssueOutcomeLine(request.RoomCode, result.Success));
    return response;
}

TResponse TDoorlockMessageHandler::HandleReadCard()
{
    const TCardResult result = ReadCard(Context_);
    TResponse response = Outcome<TResponse>(result.Success, "读卡成功", "读卡失败");
    response.CardNo = result.CardNo;
    Context_.Log->WriteLine(ReadOutcomeLine(result));
    return response;
}

TResponse TDoorlockMessageHandler::HandleEraseCard()
{
    const bool erased = EraseCard(Context_);
    Context_.Log->WriteLine(EraseOutcomeLine(erased));
    return Outcome<TResponse>(erased, "注销卡成功 ", "注销卡失败 ");
}
