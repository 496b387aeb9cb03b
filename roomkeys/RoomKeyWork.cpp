#include "roomkeys/RoomKeyWork.h"

#include <algorithm>

#include "base/ControlText.h"

namespace {

[[noreturn]] void Refuse(const std::string& why)
{
    throw TRoomKeyRefusal(why);
}

/// The value as the operator may read it in an answer or the log.
std::string Shown(const std::string& text)
{
    return EscapeControls(text, TLineBreaks::Escape);
}

[[noreturn]] void RefuseUnsupported(const char* field, const std::string& value)
{
    Refuse(std::string(field) + " " + Shown(value) + "：本编码器不支持（not supported by this encoder）");
}

TDateTime Readable(const TRoomKeyTime& time, const char* field)
{
    if (!time.Local)
        Refuse(std::string(field) + " 不是 ISO 8601 日期时间：" + Shown(time.Text));
    return *time.Local;
}

} // namespace

TRoomKeyWork JudgeRoomKeyRequest(const TRoomKeyRequest& request, TDateTime now)
{
    TRoomKeyWork work;
    const std::string& type = request.KeyType;
    if (type == "New" || type == "Lost" || type == "Duplicate" || type == "ReEncode")
        work.Action = TRoomKeyWork::TAction::Issue;
    else if (type == "Read")
        work.Action = TRoomKeyWork::TAction::Read;
    else if (type == "Remove")
        work.Action = TRoomKeyWork::TAction::Remove;
    else
        RefuseUnsupported("keyType", type);
    if (request.RoomKeyType != "HardKey")
        RefuseUnsupported("roomKeyType", request.RoomKeyType);
    Readable(request.KeyRequestTime, "keyRequestTime");
    if (work.Action != TRoomKeyWork::TAction::Issue)
        return work;

    if (!request.RoomId || request.RoomId->empty())
        Refuse("缺少 roomId");
    if (request.AdditionalRooms > 0)
        Refuse("additionalRooms：本编码器的卡只开 roomId 一个房间");
    if (request.NoOfKeys < 1 || request.NoOfKeys > MaxRoomKeys)
        Refuse("noOfKeys 应为 1 到 " + std::to_string(MaxRoomKeys) + "，收到 " + std::to_string(request.NoOfKeys));
    if (!request.KeyValidityEnd)
        Refuse("缺少 keyValidityEnd");
    const TDateTime end = Readable(*request.KeyValidityEnd, "keyValidityEnd");
    TDateTime start = now;
    if (request.KeyValidityStart)
        start = std::max(now, Readable(*request.KeyValidityStart, "keyValidityStart"));
    if (end < start)
        Refuse("keyValidityEnd " + FormatDateTime(end) + " 早于开始时间 " + FormatDateTime(start));

    work.Keys = static_cast<int>(request.NoOfKeys);
    work.Card.RegisterId = request.EncoderTerminal;
    work.Card.RoomCode = *request.RoomId;
    work.Card.GuestName = request.GuestName.value_or("");
    work.Card.CheckIn = start;
    work.Card.CheckOut = end;
    work.Card.IsCopy = type == "Duplicate" || type == "ReEncode";
    return work;
}
