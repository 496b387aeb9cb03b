#include "roomkeys/RoomKeyHandler.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace {

std::string Answer(const TRoomKeyRequest& request, const std::string& code, const std::string& text,
                   int64_t cardNo = 0)
{
    nlohmann::json answer{{"responseCode", code},
                          {"responseText", text},
                          {"roomId", request.RoomId},
                          {"encoderTerminal", request.EncoderTerminal},
                          {"encoderId", request.EncoderId},
                          {"roomKeyType", request.RoomKeyType},
                          {"keyUserType", request.KeyUserType},
                          {"keyValidityStart", ""},
                          {"keyValidityEnd", ""},
                          {"keyCreationTime", ""},
                          {"noOfKeys", 1},
                          {"keyTrack", nlohmann::json::array()}};
    if (cardNo != 0)
        answer["keyTrack"].push_back({{"keyTrack2", std::to_string(cardNo)}});
    return answer.dump();
}

} // namespace

TRoomKeyHandler::TRoomKeyHandler(TCardContext context, std::optional<std::string> encoderId, std::vector<TDesk> desks)
    : Context_(std::move(context)), EncoderId_(std::move(encoderId)), Desks_(std::move(desks))
{
}

bool TRoomKeyHandler::AtAnotherDesk(const TRoomKeyRequest& request) const
{
    return std::any_of(Desks_.begin(), Desks_.end(), [&request](const TDesk& desk) { return desk.Id == request.EncoderId; });
}

std::string TRoomKeyHandler::Handle(const TRoomKeyRequest& request, TRequestNote& note, std::chrono::milliseconds,
                                    const TWakeEvent*) const
{
    note.Source = TRequestSource::RoomKeys;
    note.Type = request.KeyType;
    note.Room = request.RoomId;
    std::string code = "UR";
    std::string answer;
    if (request.KeyType == "Read") {
        const TCardResult result = ReadCard(Context_);
        code = result.Success ? "OK" : "RY";
        answer = Answer(request, code, result.Success ? "读卡成功" : "编码器上没有卡", result.CardNo);
    } else if (request.KeyType == "Remove") {
        const bool erased = EraseCard(Context_);
        code = erased ? "OK" : "RY";
        answer = Answer(request, code, erased ? "注销成功" : "编码器上没有卡");
    } else {
        answer = Answer(request, code, "not supported by this encoder");
    }
    note.Result = code;
    return answer;
}

std::string TRoomKeyHandler::Busy(const TRoomKeyRequest& request) const
{
    return Answer(request, "BY", "编码器忙");
}
