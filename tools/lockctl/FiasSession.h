#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <ostream>
#include <string>

#include "fias/FiasFramer.h"
#include "fias/FiasRecord.h"
#include "net/Socket.h"

/// The PMS's end of the link on a connected, non-blocking socket: records out and in, in the link's
/// code page. Every record sent and received goes to the transcript ("> " and "< ", UTF-8).
class TFiasPeer {
public:
    /// A record not taken whole by the link within `sendBound` counts as the link gone.
    TFiasPeer(TSocketHandle socket, std::string codePage, std::chrono::milliseconds sendBound,
              std::ostream& transcript);

    /// False when the link is gone.
    bool Send(const TFiasRecord& record);
    /// The next record of `type`, others passed by; nullopt with Problem set when the link closed
    /// or `timeout` passed first.
    std::optional<TFiasRecord> Await(const std::string& type, std::chrono::milliseconds timeout);
    /// Asks for the link's description (LS) and waits for its end (LA).
    bool Handshake(std::chrono::milliseconds timeout);

    std::string Problem;

private:
    const TSocketHandle Socket_;
    const std::string CodePage_;
    const std::chrono::milliseconds SendBound_;
    std::ostream& Transcript_;
    TFiasFramer Framer_;
    std::deque<std::string> Pending_;
};

/// How a PMS-side conversation on the FIAS link ended.
struct TFiasSessionResult {
    /// The answer to the request; none when the link closed or went silent first.
    std::optional<TFiasRecord> Answer;
    /// Why no answer came.
    std::string Problem;
};

/// Plays the PMS on a connected, non-blocking socket: the handshake, `request`, its KA, then the end
/// of the link (LE). Each wait takes at most `timeout`.
TFiasSessionResult RunFiasSession(TSocketHandle socket, const TFiasRecord& request, const std::string& codePage,
                                  std::chrono::milliseconds timeout, std::ostream& transcript);
