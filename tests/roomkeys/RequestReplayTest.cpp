// What the API keeps in memory stays bounded: the answers by request id and the bearer tokens.
#include "roomkeys/RequestReplay.h"

#include <gtest/gtest.h>

#include "roomkeys/OAuthTokens.h"

namespace {

const TSteadyClock Frozen = [] { return std::chrono::steady_clock::time_point{}; };

TEST(RequestReplay, PastItsSizeTheOldestAnswerGoesFirst)
{
    TRequestReplay replay(Frozen);
    for (size_t i = 0; i <= TRequestReplay::MaxKept; ++i) {
        ASSERT_TRUE(replay.Claim("id-" + std::to_string(i), {}).Mine);
        replay.Remember("id-" + std::to_string(i), "answer " + std::to_string(i));
    }
    EXPECT_TRUE(replay.Claim("id-0", {}).Mine);
    const TRequestReplay::TClaim kept = replay.Claim("id-1", {});
    EXPECT_FALSE(kept.Mine);
    EXPECT_EQ(kept.Answer, "answer 1");
    // A request that did nothing leaves nothing behind.
    replay.Forget("id-0");
    EXPECT_TRUE(replay.Claim("id-0", {}).Mine);
}

TEST(OAuthTokens, PastTheirNumberTheOldestTokenGoesFirst)
{
    std::chrono::seconds elapsed{0};
    TOAuthTokens tokens([&elapsed] { return std::chrono::steady_clock::time_point{} + elapsed; });
    std::vector<std::string> issued;
    for (size_t i = 0; i <= TOAuthTokens::MaxTokens; ++i) {
        issued.push_back(tokens.Issue());
        ++elapsed;
    }
    EXPECT_FALSE(tokens.Valid(issued[0]));
    EXPECT_TRUE(tokens.Valid(issued[1]));
    EXPECT_TRUE(tokens.Valid(issued.back()));
    EXPECT_FALSE(tokens.Valid(""));
}

} // namespace
