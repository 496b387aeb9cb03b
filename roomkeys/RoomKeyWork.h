#pragma once

#include <stdexcept>

#include "base/DateTime.h"
#include "cards/IssueCardRequest.h"
#include "roomkeys/RoomKeyRequest.h"

/// A key request this encoder cannot carry out as asked: answered UR, `what()` saying why in the
/// operator's words, naming the field at fault.
class TRoomKeyRefusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// What a key request asks of the encoder once its values are judged.
struct TRoomKeyWork {
    enum class TAction { Issue, Read, Remove };
    TAction Action = TAction::Read;
    /// For Issue: the first card (later ones are copies of the same stay) and how many to make.
    TIssueCardRequest Card;
    int Keys = 1;
};

/// The most cards one request makes: more is a mistake, not a family.
constexpr int MaxRoomKeys = 9;

/// Judges the request's values at `now`. Throws TRoomKeyRefusal for a key type or room key type
/// this encoder does not support, and for a missing or unusable value.
TRoomKeyWork JudgeRoomKeyRequest(const TRoomKeyRequest& request, TDateTime now);
