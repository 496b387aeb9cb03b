#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/DateTime.h"
#include "roomkeys/RoomKeyRequest.h"

/// How a key request ended, wherever it was carried out.
struct TRoomKeyOutcome {
    /// OK, UR (unprocessable), BY (the encoder stayed busy) or RY (retry: no card on the encoder).
    std::string Code = "UR";
    /// What happened, in the operator's words.
    std::string Text;
    /// The room and stay on the card made or read, when known; else the answer repeats the request's.
    std::optional<std::string> RoomId;
    std::optional<TDateTime> Start;
    std::optional<TDateTime> End;
    /// How many cards were made, read or erased.
    int Keys = 0;
    /// The numbers of the cards made or read, in order.
    std::vector<int64_t> CardNos;
};

/// The 201 answer's JSON text for `request`, which ended as `outcome`, created at `now`: every
/// field the PMS reads, times as local ISO 8601 without an offset.
std::string RoomKeyAnswer(const TRoomKeyRequest& request, const TRoomKeyOutcome& outcome, TDateTime now);
