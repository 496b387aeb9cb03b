#include "fias/FiasAnswer.h"

#include "cards/CardOperations.h"
#include "fias/FiasKeyRequest.h"

namespace {

void Echo(TFiasRecord& answer, const TFiasRecord& request, const char* id)
{
    if (const std::optional<std::string> value = request.Field(id))
        answer.Add(id, *value);
}

// "hh:mm": cards hold their times to the minute.
std::string CardTime(TDateTime value)
{
    const std::string time = FiasTime(value);
    return time.substr(0, 2) + ":" + time.substr(2, 2);
}

} // namespace

TFiasRecord KeyAnswer(const TFiasRecord& request, const TFiasOutcome& outcome, TDateTime now)
{
    TFiasRecord answer{"KA", {}};
    answer.Add("AS", outcome.Ok ? "OK" : "UR");
    Echo(answer, request, "KC");
    Echo(answer, request, "WS");
    if (request.Type != "KZ")
        Echo(answer, request, "RN");
    else if (outcome.Card && outcome.Card->HasStay)
        answer.Add("RN", outcome.Card->RoomCode);
    Echo(answer, request, "G#");
    if (outcome.Card && outcome.Card->HasStay) {
        const TCardContents& card = *outcome.Card;
        answer.Add("GA", FiasDate(card.StartTime))
            .Add("GD", FiasDate(card.EndTime))
            .Add("DT", CardTime(card.EndTime))
            .Add("KT", card.IsCopy ? "D" : "N");
    }
    answer.Add("DA", FiasDate(now)).Add("TI", FiasTime(now)).Add("CT", outcome.ClearText);
    if (outcome.CardNo)
        answer.Add("$2", std::to_string(*outcome.CardNo));
    return answer;
}

TFiasOutcome KeysOutcome(int wanted, int made, int64_t lastCardNo, const std::string& why)
{
    TFiasOutcome outcome;
    outcome.Ok = made == wanted;
    if (made > 0)
        outcome.CardNo = lastCardNo;
    if (outcome.Ok)
        outcome.ClearText = wanted == 1 ? "发卡成功" : "发卡成功，共 " + std::to_string(made) + " 张";
    else
        outcome.ClearText = FailureText("发卡", why) + (made > 0 ? "（已制卡 " + std::to_string(made) + " 张）" : "");
    return outcome;
}
