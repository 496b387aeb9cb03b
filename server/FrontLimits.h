#pragma once

#include <chrono>
#include <cstddef>

/// What the console's front lets a browser take.
struct TFrontLimits {
    size_t Connections = 64;
    size_t PerAddress = 8;
    /// From a connection's first byte (or its accept) to the last byte of its request, the TLS
    /// handshake included: a slow browser is cut however it trickles.
    std::chrono::milliseconds RequestRead{10000};
    /// How long a kept-alive connection may wait for its next request.
    std::chrono::milliseconds Idle{5000};
    /// How long an answer may take to leave.
    std::chrono::milliseconds Write{10000};
    size_t MaxHead = 16 * 1024;
    size_t MaxBody = 16 * 1024;
};
