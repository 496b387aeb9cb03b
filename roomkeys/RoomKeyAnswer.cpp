#include "roomkeys/RoomKeyAnswer.h"

#include <nlohmann/json.hpp>

#include "roomkeys/RoomKeyTime.h"

namespace {

/// A stay's end as the answer gives it: the card's, else the request's as local time, else the
/// text as sent (a value that did not read as a date-time).
std::string Time(const std::optional<TDateTime>& known, const std::optional<TRoomKeyTime>& asked)
{
    if (known)
        return FormatIsoDateTime(*known);
    if (!asked)
        return "";
    return asked->Local ? FormatIsoDateTime(*asked->Local) : asked->Text;
}

} // namespace

std::string RoomKeyAnswer(const TRoomKeyRequest& request, const TRoomKeyOutcome& outcome, TDateTime now)
{
    nlohmann::json tracks = nlohmann::json::array();
    for (const int64_t cardNo : outcome.CardNos)
        tracks.push_back({{"keyTrack2", std::to_string(cardNo)}});
    const nlohmann::json answer = {
        {"responseCode", outcome.Code},
        {"responseText", outcome.Text},
        {"roomId", outcome.RoomId.value_or(request.RoomId.value_or(""))},
        {"encoderTerminal", request.EncoderTerminal},
        {"encoderId", request.EncoderId},
        {"roomKeyType", request.RoomKeyType},
        {"keyUserType", request.KeyUserType},
        {"keyValidityStart", Time(outcome.Start, request.KeyValidityStart)},
        {"keyValidityEnd", Time(outcome.End, request.KeyValidityEnd)},
        {"keyCreationTime", FormatIsoDateTime(now)},
        {"noOfKeys", outcome.Keys},
        {"keyTrack", std::move(tracks)},
    };
    // Text the PMS sent may not be UTF-8: replaced, never a throw.
    return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
