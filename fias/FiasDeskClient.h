#pragma once

#include <chrono>
#include <optional>
#include <string>

struct TDesk;

/// What a desk answered to one XML request.
struct TDeskReply {
    /// The response text before its 0x00 end mark; nullopt when none came.
    std::optional<std::string> Response;
    /// Why none came: no connection, closed unanswered, no answer in time.
    std::string Error;
};

/// Sends one request to the desk's XML port (UTF-8 and a 0x00 byte, as a PMS does) and reads its
/// answer; connecting, sending and waiting together take at most `bound`. Never throws for
/// anything the network does.
TDeskReply AskDesk(const TDesk& desk, const std::string& request, std::chrono::milliseconds bound);
