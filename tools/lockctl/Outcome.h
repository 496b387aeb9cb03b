#pragma once

#include <optional>
#include <string>

#include "tools/lockctl/DoorResponse.h"
#include "tools/lockctl/Exchange.h"

enum class TOutcomeKind {
    Succeeded,     ///< a complete DoorResponse with ResultCode "200"
    Refused,       ///< a complete DoorResponse with ResultCode "500"
    NoResponse,    ///< connected, not a byte came back
    ConnectFailed, ///< no connection
    Malformed,     ///< bytes came back, but no end mark, no XML document or another ResultCode
};

/// What one exchange came to, with the response read back where there was one.
struct TOutcome {
    TOutcomeKind Kind = TOutcomeKind::NoResponse;
    std::optional<TDoorResponse> Response;
    /// Why the exchange did not succeed or fail cleanly; empty for Succeeded and Refused.
    std::string Problem;
};

TOutcome JudgeExchange(const TExchangeResult& exchange);
