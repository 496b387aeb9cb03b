#include "fias/FiasDeskRequests.h"

#include "cards/CardOperations.h"
#include "server/DeskRequests.h"

namespace {

const char* Operation(const std::string& type)
{
    return type == "KD" ? "注销卡" : "读卡";
}

} // namespace

TFiasOutcome DeskOutcome(const std::string& type, int keys, const std::vector<TDeskReply>& replies, const TDesk& desk)
{
    int made = 0;
    int64_t lastCardNo = 0;
    std::string why;
    for (const TDeskReply& reply : replies) {
        if (!DeskSucceeded(reply)) {
            why = DeskTrouble(reply, desk);
            break;
        }
        ++made;
        lastCardNo = ReadDeskReply(reply).CardNo;
    }
    if (type == "KR")
        return KeysOutcome(keys, made, lastCardNo, why);
    TFiasOutcome outcome;
    outcome.Ok = made == 1;
    outcome.ClearText = outcome.Ok ? std::string(Operation(type)) + "成功" : FailureText(Operation(type), why);
    // An erase gives no card number; a read there gives only the number.
    if (outcome.Ok && type == "KZ")
        outcome.CardNo = lastCardNo;
    return outcome;
}
