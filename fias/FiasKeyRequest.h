#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/DateTime.h"
#include "cards/IssueCardRequest.h"

struct TFiasRecord;

/// A key request (KR) of the FIAS link read as the card operations take it.
struct TFiasKeyRequest {
    /// The first key's card: room RN (building and floor empty), register WS, guest GN, the stay,
    /// and KT's copy flag; the further keys are copies of it.
    TIssueCardRequest Card;
    /// K#: how many keys, 1 to 9.
    int Keys = 1;
};

/// Reads a KR record at `now`. Check-in: GA (yymmdd) at 00:00:00 when that day is after today,
/// otherwise (also without GA) now; check-out: GD (yymmdd) at DT, or at `checkOutTime` without
/// DT. Throws TRequestError with the few words the answer's CT gives: the field missing or
/// unreadable, or a stay that ends before it starts.
TFiasKeyRequest ReadFiasKeyRequest(const TFiasRecord& record, TDateTime now, TDateTime checkOutTime);

/// "yymmdd" and "hhmmss", the forms of DA and TI.
std::string FiasDate(TDateTime value);
std::string FiasTime(TDateTime value);
