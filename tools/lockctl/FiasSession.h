#pragma once

#include <chrono>
#include <optional>
#include <ostream>
#include <string>

#include "protocol/FiasRecord.h"

/// How a PMS-side conversation on the FIAS link ended.
struct TFiasSessionResult {
    /// The answer to the request; none when the link closed or went silent first.
    std::optional<TFiasRecord> Answer;
    /// Why no answer came.
    std::string Problem;
};

/// Plays the PMS on a connected socket: asks for the link's description (LS) and waits for its
/// end (LA), sends `request`, waits for its KA, then ends the link (LE). Each wait takes at most
/// `timeout`. Every record sent and received goes to `transcript` ("> " and "< ", UTF-8).
TFiasSessionResult RunFiasSession(int fd, const TFiasRecord& request, const std::string& codePage,
                                  std::chrono::milliseconds timeout, std::ostream& transcript);
