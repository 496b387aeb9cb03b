#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/DateTime.h"
#include "device/BaseDoorlock.h"
#include "fias/FiasRecord.h"

/// How a key request ended, wherever it was carried out.
struct TFiasOutcome {
    bool Ok = false;
    /// What the answer's CT says.
    std::string ClearText;
    /// The card number for $2; of several keys the last one's.
    std::optional<int64_t> CardNo;
    /// A card read here: its room and stay, which the answer describes.
    std::optional<TCardContents> Card;
};

/// The KA answering `request`: AS OK or UR, the request's KC, WS, RN and G# (of a KZ the room and
/// stay of the card read instead of RN), DA and TI of `now`, CT and $2.
TFiasRecord KeyAnswer(const TFiasRecord& request, const TFiasOutcome& outcome, TDateTime now);

/// The outcome of a KR that asked for `wanted` keys and made `made` of them, the last with
/// `lastCardNo`; `why` tells what stopped it when it made fewer.
TFiasOutcome KeysOutcome(int wanted, int made, int64_t lastCardNo, const std::string& why);
