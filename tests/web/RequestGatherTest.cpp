// When the bytes a browser has sent make a request that a serving thread may take.
#include "server/RequestGather.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using TState = TGathered::TState;

TEST(RequestGather, ARequestIsTakenOnlyWithItsWholeHeadAndTheBodyItAnnounces)
{
    constexpr size_t MaxHead = 64;
    constexpr size_t MaxBody = 10;
    const std::pair<std::string, TState> cases[] = {
        {"", TState::NeedMore},
        {"GET / HTTP/1.1\r\nHost: a\r\n", TState::NeedMore},
        {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", TState::Ready},
        {"POST /login HTTP/1.1\r\ncontent-length: 4\r\n\r\npas", TState::NeedMore},
        {"POST /login HTTP/1.1\r\nContent-Length:  4 \r\n\r\npass", TState::Ready},
        // The next request, sent at once, does not hold this one back.
        {"POST /login HTTP/1.1\r\nContent-Length: 4\r\n\r\npassGET / HTTP/1.1\r\n", TState::Ready},
        // Left to the server, which refuses a body past the limit and reads a chunked one itself.
        {"POST /login HTTP/1.1\r\nContent-Length: 11\r\n\r\n", TState::Ready},
        {"POST /login HTTP/1.1\r\nContent-Length: many\r\n\r\n", TState::Ready},
        {"POST /login HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", TState::Ready},
        {"GET / HTTP/1.1\r\nX: " + std::string(MaxHead, 'x'), TState::TooLarge},
        {"GET / HTTP/1.1\r\nX: " + std::string(MaxHead, 'x') + "\r\n\r\n", TState::TooLarge},
    };
    for (const auto& [received, state] : cases)
        EXPECT_EQ(Gather(received, MaxHead, MaxBody).State, state) << received;
}

TEST(RequestGather, OnlyAMonitorsProbesAreProbes)
{
    const std::pair<const char*, bool> cases[] = {
        {"GET /healthz HTTP/1.1\r\n", true},   {"GET /metrics HTTP/1.1\r\n\r\n", true},
        {"GET /healthzz HTTP/1.1\r\n", false}, {"POST /healthz HTTP/1.1\r\n", false},
        {"GET /api/status HTTP/1.1\r\n", false},
    };
    for (const auto& [received, probe] : cases)
        EXPECT_EQ(Gather(received, 1024, 1024).Probe, probe) << received;
}

} // namespace
