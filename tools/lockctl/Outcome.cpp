/*
 * Sorts a finished exchange into one of five outcomes by testing in turn the connection, the end
 * mark, the XML and the ResultCode, stopping at the first that fails.
 */
#include "tools/lockctl/Outcome.h"

TOutcome JudgeExchange(const TExchangeResult& exchange)
{
    TOutcome outcome;
    switch (exchange.Status) {
    case TExchangeStatus::ConnectFailed:
        outcome.Kind = TOutcomeKind::ConnectFailed;
        outcome.Problem = exchange.Error;
        return outcome;
    case TExchangeStatus::NoResponse:
        outcome.Kind = TOutcomeKind::NoResponse;
        outcome.Problem = exchange.Error;
        return outcome;
    case TExchangeStatus::Answered:
        break;
    }
    // Preset for all the checks below: an early return or an unknown ResultCode keeps it, and only
    // 200 and 500 replace it.
    outcome.Kind = TOutcomeKind::Malformed;
    if (exchange.EndMark == std::string::npos) {
        outcome.Problem = "the answer (" + std::to_string(exchange.Received.size())
                          + " bytes) ended without its 0x00 end mark";
        return outcome;
    }
    // The parser sees neither the end mark nor anything received after it.
    outcome.Response = ParseDoorResponse(std::string_view(exchange.Received).substr(0, exchange.EndMark));
    if (!outcome.Response) {
        outcome.Problem = "the answer is not an XML document";
        return outcome;
    }
    const std::string code = outcome.Response->Field("ResultCode");
    if (code == "200")
        outcome.Kind = TOutcomeKind::Succeeded;
    else if (code == "500")
        outcome.Kind = TOutcomeKind::Refused;
    else
        outcome.Problem = "the answer's ResultCode is \"" + code + "\", neither 200 nor 500";
    return outcome;
}
