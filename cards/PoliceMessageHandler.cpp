#include "cards/PoliceMessageHandler.h"

#include "base/ControlText.h"
#include "base/Log.h"
#include "cards/GuestDocument.h"
#include "cards/GuestError.h"
#include "cards/RequestLog.h"
#include "device/BasePolice.h"

TPoliceMessageHandler::TPoliceMessageHandler(TPoliceContext context) : Context_(std::move(context)) {}

std::optional<std::string> TPoliceMessageHandler::HandleRequest(const std::string& request)
{
    TLog& log = *Context_.Log;
    // The request is never parsed: it is only written down.
    LogReceivedRequest(log, request);
    Note_.Type = "GuestInfo";
    const std::optional<TGuestInfo> guest =
        Context_.Device != nullptr ? Context_.Device->GetGuestInfo() : std::nullopt;
    std::string response;
    try {
        response = "<PoliceResponse>" + (guest ? GuestToXml(*guest) : std::string()) + "</PoliceResponse>";
    } catch (const TGuestError&) {
        return std::nullopt;
    }
    // The device's values are escaped already; C1 controls in them still must not reach a terminal.
    log.WriteLine("返回结果: " + ContinuationLines(response));
    Note_.Result = guest ? "200" : "404";
    return response;
}
