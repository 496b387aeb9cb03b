// A name's lookup within one bound: a resolver that may hang, and the stop that does not wait for
// it. The lookups are the test's own.
#include "net/TcpConnect.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "net/WakeEvent.h"

namespace {

using namespace std::chrono_literals;

/// Long enough for anything that is to happen at once; past it the test fails instead of hanging.
constexpr auto Guard = 10s;

TIpAddress Address(const char* text)
{
    return *TIpAddress::Parse(text);
}

// A resolver that hangs fails the lookup when the bound ends, and a stop ends the wait at once;
// the lookup itself is left to end on its own.
TEST(TcpConnect, ALookupIsBoundedAndAStopDoesNotWaitForIt)
{
    auto release = std::make_shared<std::promise<void>>();
    const std::shared_future<void> released = release->get_future().share();
    const TNameLookup hangs = [released](const std::string&, std::string&) {
        released.wait();
        return std::vector<TIpAddress>{Address("127.0.0.1")};
    };
    std::string why;
    auto late = std::async(std::launch::async,
                           [&] { return ConnectWithin("pms.example", 1, 200ms, why, nullptr, hangs).Valid(); });
    ASSERT_EQ(late.wait_for(Guard), std::future_status::ready);
    EXPECT_FALSE(late.get());
    EXPECT_EQ(why, "找不到地址：0.200 秒内没有查到");

    TWakeEvent stop;
    auto stopped = std::async(std::launch::async, [&] {
        std::string stoppedWhy = "left over";
        const bool connected = ConnectWithin("pms.example", 1, 60s, stoppedWhy, &stop, hangs).Valid();
        return connected || !stoppedWhy.empty();
    });
    std::this_thread::sleep_for(50ms);
    stop.Set();
    ASSERT_EQ(stopped.wait_for(Guard), std::future_status::ready) << "the stop waited for the lookup";
    EXPECT_FALSE(stopped.get());
    release->set_value();

    // An address needs no lookup; a failed lookup says why.
    const TNameLookup fails = [](const std::string&, std::string& failure) {
        failure = "找不到地址：Name or service not known";
        return std::vector<TIpAddress>{};
    };
    EXPECT_EQ(LookUpWithin("10.0.0.5", 1s, why, nullptr, hangs), std::vector<TIpAddress>{Address("10.0.0.5")});
    EXPECT_TRUE(LookUpWithin("nowhere.example", 1s, why, nullptr, fails).empty());
    EXPECT_EQ(why, "找不到地址：Name or service not known");
}

} // namespace
