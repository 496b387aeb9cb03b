#pragma once

#include <cstddef>
#include <string_view>

/// How far the bytes a browser has sent make a request that a serving thread can take.
struct TGathered {
    enum class TState {
        /// More must come first.
        NeedMore,
        /// The head and every byte of the body the console reads (a body past its limit, or chunked, is
        /// left to the server, which refuses or reads it within the same deadline).
        Ready,
        /// A head longer than any browser sends: not worth a thread.
        TooLarge,
    };
    TState State = TState::NeedMore;
    /// A monitor's probe (GET /healthz, /metrics), served apart from browsers that may wait on the lane.
    bool Probe = false;
};

/// Looks at the start of `received`: the request line and headers (at most `maxHead` bytes) and the
/// body that Content-Length announces, when it is at most `maxBody`.
TGathered Gather(std::string_view received, size_t maxHead, size_t maxBody);
