// The poller over real loopback sockets: what each kind of registration is heard for, wake-up
// events and timers, and waits on several threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "net/ListeningSocket.h"
#include "net/PollTimer.h"
#include "net/Poller.h"
#include "net/TcpConnect.h"
#include "net/WakeEvent.h"

#include "LoopbackPair.h"

namespace {

using namespace std::chrono_literals;
using Keys = std::vector<uint64_t>;

/// A connection under way to 127.0.0.1:port.
TSocket Connecting(uint16_t port)
{
    std::string why;
    return StartConnect(*TIpAddress::Parse("127.0.0.1"), port, why);
}

/// The keys one wait of up to `timeoutMs` hears.
Keys Heard(TPoller& poller, int timeoutMs)
{
    std::array<uint64_t, 8> keys;
    const size_t count = poller.Wait(keys, timeoutMs);
    return Keys(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(count));
}

TEST(Poller, LevelRegistrationsAreHeardAtEveryWaitUntilChanged)
{
    LoopbackPair pair;
    TPoller poller;
    const TSocketHandle socket = pair.Accepted.Handle();
    ASSERT_EQ(poller.Add(socket, 1, TPollFor::Writing), 0);
    EXPECT_EQ(Heard(poller, 0), Keys{1});
    EXPECT_EQ(Heard(poller, 0), Keys{1});

    ASSERT_EQ(poller.Change(socket, 2, TPollFor::Reading), 0);
    EXPECT_EQ(Heard(poller, 0), Keys{}); // nothing to read yet
    pair.Client->Send("x");
    EXPECT_EQ(Heard(poller, 5000), Keys{2});
    EXPECT_EQ(Heard(poller, 0), Keys{2}); // still unread
    ASSERT_EQ(poller.Change(socket, 2, TPollFor::Nothing), 0);
    EXPECT_EQ(Heard(poller, 0), Keys{});
    ASSERT_EQ(poller.Change(socket, 2, TPollFor::Reading), 0);
    EXPECT_EQ(Heard(poller, 0), Keys{2});

    pair.Accepted.Close(); // which ends its registration
    EXPECT_EQ(Heard(poller, 0), Keys{});
}

// A closed socket's handle is soon given out again: its registration must not be heard for the
// socket that has it next, or a waiting thread would hear a key it no longer knows at every wait.
TEST(Poller, AClosedSocketsRegistrationIsNotHeardForTheNextSocketOfItsHandle)
{
    const TSocket listening = BindListeningSocket(0, "127.0.0.1");
    TPoller poller;
    TSocket closed = Connecting(BoundPort(listening.Handle()));
    const TSocketHandle handle = closed.Handle();
    ASSERT_EQ(poller.Add(handle, 1, TPollFor::Writing), 0);
    closed.Close();
    // Connections, never registered, until one has the handle (at once here, soon on Windows).
    std::vector<TSocket> next;
    while (next.size() < 256 && (next.empty() || next.back().Handle() != handle))
        next.push_back(Connecting(BoundPort(listening.Handle())));
    ASSERT_EQ(WaitFor(next.back().Handle(), TPollFor::Writing, 5000), TWaitEnd::Ready);
    EXPECT_EQ(Heard(poller, 0), Keys{});
}

// What the listener relies on so that, of its two threads, only one reads a parked connection.
TEST(Poller, AReadingOnceRegistrationIsHeardByOneWaitUntilArmedAgain)
{
    LoopbackPair pair;
    TPoller poller;
    const TSocketHandle socket = pair.Accepted.Handle();
    ASSERT_EQ(poller.Add(socket, 7, TPollFor::ReadingOnce), 0);
    pair.Client->Send("x");
    std::array<Keys, 2> heard;
    std::vector<std::thread> waits;
    for (Keys& keys : heard)
        waits.emplace_back([&poller, &keys] { keys = Heard(poller, 300); });
    for (std::thread& wait : waits)
        wait.join();
    EXPECT_EQ(heard[0].size() + heard[1].size(), 1u) << "both threads heard of one readable socket";
    EXPECT_EQ(Heard(poller, 0), Keys{}); // unread, but not armed

    ASSERT_EQ(poller.Change(socket, 8, TPollFor::ReadingOnce), 0);
    EXPECT_EQ(Heard(poller, 5000), Keys{8});
    EXPECT_EQ(Heard(poller, 0), Keys{});
}

// What the listener's two threads rely on while both wait: a registration made, or a timer armed,
// from elsewhere reaches their waits.
TEST(Poller, WhatChangesWhileThreadsWaitReachesTheirWaits)
{
    LoopbackPair pair;
    TPoller poller;
    TPollTimer timer;
    poller.Add(timer, 9);
    std::array<Keys, 2> heard;
    std::atomic<int> done{0};
    std::vector<std::thread> waits;
    for (Keys& keys : heard)
        waits.emplace_back([&poller, &keys, &done] {
            keys = Heard(poller, 10000);
            ++done;
        });
    std::this_thread::sleep_for(50ms); // both inside their waits, most likely
    pair.Client->Send("x");
    ASSERT_EQ(poller.Add(pair.Accepted.Handle(), 7, TPollFor::ReadingOnce), 0);
    for (int i = 0; i < 1000 && done == 0; ++i)
        std::this_thread::sleep_for(10ms);
    timer.Arm(0ns); // for the wait that did not hear the socket
    for (std::thread& wait : waits)
        wait.join();
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(heard, (std::array<Keys, 2>{Keys{7}, Keys{9}}));
}

// A stop is set once, from another thread, and must end every wait after it.
TEST(Poller, AWakeEventIsHeardFromWhenItIsSetUntilItIsCleared)
{
    TPoller poller;
    TWakeEvent event;
    poller.Add(event, 5);
    EXPECT_FALSE(event.SetWithin(0));
    EXPECT_EQ(Heard(poller, 0), Keys{});

    std::thread setter([&event] { event.Set(); });
    EXPECT_EQ(Heard(poller, 10000), Keys{5});
    setter.join();
    EXPECT_EQ(Heard(poller, 0), Keys{5});
    EXPECT_TRUE(event.SetWithin(0));

    event.Clear();
    EXPECT_EQ(Heard(poller, 0), Keys{});
    EXPECT_FALSE(event.SetWithin(0));
}

TEST(Poller, ATimerIsHeardOnceDueUntilClearedOrArmedAgain)
{
    TPoller poller;
    TPollTimer timer;
    poller.Add(timer, 9);
    timer.Arm(1h);
    EXPECT_EQ(Heard(poller, 0), Keys{});

    timer.Arm(0ns); // due at once
    EXPECT_EQ(Heard(poller, 10000), Keys{9});
    EXPECT_EQ(Heard(poller, 0), Keys{9});
    timer.Clear();
    EXPECT_EQ(Heard(poller, 0), Keys{});

    timer.Arm(1ms);
    EXPECT_EQ(Heard(poller, 10000), Keys{9});
    timer.Arm(1h);
    EXPECT_EQ(Heard(poller, 0), Keys{});
}

} // namespace
