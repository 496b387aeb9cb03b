#pragma once

#include <chrono>
#include <optional>
#include <string>

class TWakeEvent;
struct TDesk;

/// What a desk answered to one XML request.
struct TDeskReply {
    /// The response text before its 0x00 end mark; nullopt when none came.
    std::optional<std::string> Response;
    /// Why none came: no connection, closed unanswered, no answer in time; empty when stopped.
    std::string Error;
};

/// Sends one request to the desk's XML port (UTF-8 and a 0x00 byte, as a PMS does) and reads its
/// answer; the name's lookup, connecting, sending and waiting together take at most `bound`, and end
/// at once when `stop` (if any) is set. Never throws for anything the network does.
TDeskReply AskDesk(const TDesk& desk, const std::string& request, std::chrono::milliseconds bound,
                   const TWakeEvent* stop = nullptr);
