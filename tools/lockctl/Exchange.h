#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "tools/lockctl/Endpoint.h"

enum class TExchangeStatus {
    Answered,      ///< at least one byte came back
    NoResponse,    ///< connected, but the server closed, reset or stayed silent without a byte
    ConnectFailed, ///< no connection was made
};

struct TExchangeResult {
    TExchangeStatus Status = TExchangeStatus::NoResponse;
    /// Every byte the server sent, the 0x00 end mark included.
    std::string Received;
    /// Where the first 0x00 is in Received; npos when none came.
    size_t EndMark = std::string::npos;
    /// Why there was no connection or no response.
    std::string Error;
    std::chrono::steady_clock::time_point Started;
    /// When the end mark (or, without one, the last byte) arrived.
    std::chrono::steady_clock::time_point Answered;
};

/// One exchange of the wire protocol: connect, send the request and one 0x00, read until the
/// server closes. `timeout` bounds the connect, the send and the wait for each piece of the answer.
TExchangeResult Exchange(const TEndpoint& endpoint, std::string_view request, std::chrono::milliseconds timeout);
