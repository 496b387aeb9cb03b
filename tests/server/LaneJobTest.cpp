// Jobs carried on a real listener's request lane, a job of the test holding the lane where a slow
// encoder would: what a caller that gives up, a stop and the answer gate do to them.
#include "server/LaneJob.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>

#include "server/Listener.h"
#include "server/OperatorCalls.h"
#include "server/RequestJournal.h"

namespace {

using namespace std::chrono_literals;

/// Long enough for anything that is to happen at once; past it the test fails instead of hanging.
constexpr auto Guard = 10s;

class LaneJobTest : public ::testing::Test {
protected:
    void SetUp() override { Listener.Start(0); }
    void TearDown() override { Free(); }

    /// A job that notes its name, as the journal's type too, when it runs, and answers with it.
    std::shared_ptr<TLaneJob> Job(const std::string& name)
    {
        return std::make_shared<TLaneJob>([this, name](TRequestNote& note) {
            note.Type = name;
            Note(name);
            return name;
        });
    }
    std::shared_ptr<TLaneJob> Carried(const std::string& name)
    {
        std::shared_ptr<TLaneJob> job = Job(name);
        Listener.Carry(job);
        return job;
    }
    /// Holds the lane with a job "held" from when it has begun until Free.
    std::shared_ptr<TLaneJob> Hold()
    {
        auto begun = std::make_shared<std::promise<void>>();
        auto job = std::make_shared<TLaneJob>([this, begun](TRequestNote& note) {
            begun->set_value();
            Freed_.wait();
            note.Type = "held";
            Note("held");
            return std::string("held");
        });
        Listener.Carry(job);
        begun->get_future().wait();
        return job;
    }
    void Free()
    {
        if (!FreedOnce_)
            Release_.set_value();
        FreedOnce_ = true;
    }
    void Note(const std::string& name)
    {
        std::lock_guard lock(Mutex_);
        Ran_.push_back(name);
    }
    /// The jobs that ran, once every job carried before has had its turn.
    std::vector<std::string> RanBefore(const std::string& last)
    {
        EXPECT_EQ(Carried(last)->Wait(), last);
        std::lock_guard lock(Mutex_);
        return Ran_;
    }
    std::vector<std::string> Journaled() const
    {
        std::vector<std::string> types;
        for (const TJournalEntry& entry : Journal->Recent())
            types.insert(types.begin(), entry.Note.Type);
        return types;
    }

    std::mutex RequestLock;
    const std::shared_ptr<TRequestJournal> Journal = std::make_shared<TRequestJournal>();
    std::promise<void> Release_;
    std::shared_future<void> Freed_ = Release_.get_future().share();
    bool FreedOnce_ = false;
    std::mutex Mutex_;
    std::vector<std::string> Ran_;
    /// Last: it ends first, before what its jobs use.
    TListener Listener{[] { return nullptr; }, RequestLock, {}, nullptr, nullptr, Journal};
};

// A caller told "busy" or "stopped" has been told the truth: the job never runs later.
TEST_F(LaneJobTest, AJobItsCallerGaveUpBeforeItBeganNeverRuns)
{
    const std::pair<const char*, std::function<std::optional<std::string>(TLaneJob&)>> cases[] = {
        {"its time limit", [](TLaneJob& job) { return job.Wait({}, 20ms); }},
        {"a stop asked before the wait",
         [](TLaneJob& job) {
             std::stop_source stop;
             stop.request_stop();
             return job.Wait(stop.get_token(), Guard);
         }},
        {"a stop asked during the wait",
         [](TLaneJob& job) {
             std::stop_source stop;
             const std::jthread stopper([&stop] {
                 std::this_thread::sleep_for(20ms);
                 stop.request_stop();
             });
             return job.Wait(stop.get_token());
         }},
    };
    Hold();
    std::vector<std::shared_ptr<TLaneJob>> abandoned;
    for (const auto& [how, wait] : cases) {
        abandoned.push_back(Carried(how));
        EXPECT_EQ(wait(*abandoned.back()), std::nullopt) << how;
        EXPECT_FALSE(abandoned.back()->Dropped()) << how;
    }
    Free();
    EXPECT_EQ(RanBefore("next"), (std::vector<std::string>{"held", "next"}));
    EXPECT_EQ(Journaled(), (std::vector<std::string>{"held", "next"}));
}

// The window's call waits a bounded time, doing the window's work meanwhile: given up because the
// lane stayed busy (which is told) or because the window closed while it waited (which is not), it
// never runs, and once closed no call is carried at all.
TEST_F(LaneJobTest, TheWindowsCallGivenUpForABusyLaneOrAClosingWindowNeverRuns)
{
    Hold();
    int told = 0;
    int meanwhile = 0;
    TOperatorCalls busy(&Listener, RequestLock, {20ms, [&meanwhile] { ++meanwhile; }, [&told] { ++told; }});
    EXPECT_FALSE(busy.Run([this] { Note("busy"); }));
    EXPECT_EQ(told, 1);
    EXPECT_GT(meanwhile, 0) << "the window could not paint while it waited";

    TOperatorCalls* closing = nullptr;
    TOperatorCalls closed(&Listener, RequestLock, {Guard, [&closing] { closing->Stop(); }, [&told] { ++told; }});
    closing = &closed;
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_FALSE(closed.Run([this] { Note("closed"); }));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, Guard) << "the close waited for the lane";
    EXPECT_FALSE(closed.Run([this] { Note("after the close"); }));
    EXPECT_EQ(told, 1);
    Free();
    EXPECT_EQ(RanBefore("next"), (std::vector<std::string>{"held", "next"}));
}

// A stop gives the job up the moment it is asked, not when its caller's thread wakes: a lane that
// frees in between (here, while the window does its work meanwhile) does not begin it.
TEST_F(LaneJobTest, AJobIsGivenUpTheMomentItsStopIsAsked)
{
    Hold();
    const std::shared_ptr<TLaneJob> late = Carried("late");
    std::stop_source stop;
    std::vector<std::string> ran;
    EXPECT_EQ(late->Wait(stop.get_token(), Guard,
                         [&] {
                             if (stop.request_stop()) {
                                 Free();
                                 ran = RanBefore("next");
                             }
                         }),
              std::nullopt);
    EXPECT_EQ(ran, (std::vector<std::string>{"held", "next"}));
}

// Given up while it runs, a job still ends as it would (the card written, the row stored, the
// journal told); only its answer goes nowhere, and the lane goes on.
TEST_F(LaneJobTest, AJobGivenUpAfterItBeganFinishesAndItsAnswerIsDropped)
{
    const std::shared_ptr<TLaneJob> held = Hold();
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(held->Wait({}, 20ms), std::nullopt);
    EXPECT_EQ(held->Wait(stop.get_token()), std::nullopt);
    Free();
    EXPECT_EQ(RanBefore("next"), (std::vector<std::string>{"held", "next"}));
    EXPECT_EQ(Journaled(), (std::vector<std::string>{"held", "next"}));
}

// A stop drops what is queued and wakes every kind of caller at once, while the job being handled
// ends in its own time within the stop's wait; the window then does its call itself.
TEST_F(LaneJobTest, AStopDropsTheQueuedJobsAndWakesTheirCallersAtOnce)
{
    Hold();
    const std::shared_ptr<TLaneJob> bounded = Carried("bounded");
    const std::shared_ptr<TLaneJob> linked = Carried("linked");
    std::future<std::optional<std::string>> boundedAnswer =
        std::async(std::launch::async, [bounded] { return bounded->Wait({}, 30s); });
    std::stop_source linkStop;
    std::future<std::optional<std::string>> linkedAnswer =
        std::async(std::launch::async, [linked, token = linkStop.get_token()] { return linked->Wait(token); });
    TOperatorCalls calls(&Listener, RequestLock);
    std::future<bool> window = std::async(std::launch::async, [&] {
        const std::thread::id caller = std::this_thread::get_id();
        std::thread::id ranOn;
        calls.Run([&] {
            ranOn = std::this_thread::get_id();
            Note("window");
        });
        return ranOn == caller;
    });
    std::future<bool> stopped = std::async(std::launch::async, [this] { return Listener.Stop(); });

    const bool woke = boundedAnswer.wait_for(Guard) == std::future_status::ready
                      && linkedAnswer.wait_for(Guard) == std::future_status::ready;
    EXPECT_TRUE(woke) << "a caller still waits while the lane is held";
    linkStop.request_stop(); // a link's stop, were the wait still on
    Free();
    EXPECT_TRUE(stopped.get());
    if (woke) {
        EXPECT_EQ(boundedAnswer.get(), std::nullopt);
        EXPECT_EQ(linkedAnswer.get(), std::nullopt);
    }
    EXPECT_TRUE(bounded->Dropped());
    EXPECT_TRUE(linked->Dropped());
    EXPECT_TRUE(window.get()) << "the window's call ran on the lane after the stop";
    EXPECT_EQ(Journaled(), std::vector<std::string>{"held"});
}

// A stop asked from another thread ends the wait whichever way the two threads meet, also when
// the waiting thread leaves its stop callbacks while the stop still runs them (the C++ library's
// own wait for that once lost its wake-up on Windows, and the caller hung for good).
TEST(LaneJob, AStopFromAnotherThreadEndsTheWaitHoweverTheyMeet)
{
    constexpr int Rounds = 5000;
    auto ended = std::make_shared<std::promise<void>>();
    std::future<void> allEnded = ended->get_future();
    std::thread([ended] {
        std::atomic<std::stop_source*> asked = nullptr;
        std::atomic<bool> taken = false;
        std::atomic<bool> over = false;
        std::thread asker([&] {
            while (!over)
                if (std::stop_source* stop = asked.exchange(nullptr)) {
                    std::stop_source mine = *stop;
                    taken = true;
                    mine.request_stop();
                }
        });
        for (int round = 0; round < Rounds; ++round) {
            std::stop_source stop;
            const auto job = std::make_shared<TLaneJob>([](TRequestNote&) { return std::string(); });
            asked = &stop;
            (void)job->Wait(stop.get_token());
            while (!taken)
                std::this_thread::yield();
            taken = false;
        }
        over = true;
        asker.join();
        ended->set_value();
    }).detach(); // a hung wait cannot be joined: the test fails instead of hanging
    EXPECT_EQ(allEnded.wait_for(60s), std::future_status::ready) << "a wait still hangs after its stop";
}

// The answer reaches its caller only through the gate, once what the job wrote is durable; a gate
// that lets an answer go (a sync that failed) wakes the caller without it, and what the work threw
// is thrown at the caller either way. The window's call is not made a second time.
TEST(LaneJob, TheAnswerComesThroughTheGateOrNotAtAllButTheCallerAlwaysWakes)
{
    for (const bool durable : {true, false}) {
        SCOPED_TRACE(durable ? "durable" : "let go");
        std::mutex requestLock;
        TListener listener([] { return nullptr; }, requestLock,
                           [durable](std::function<void()> answer, const std::function<bool()>&) {
                               if (durable)
                                   answer();
                           });
        listener.Start(0);
        auto answering = std::make_shared<TLaneJob>([](TRequestNote&) { return std::string("done"); });
        auto throwing = std::make_shared<TLaneJob>([](TRequestNote&) -> std::string {
            throw std::runtime_error("the encoder broke");
        });
        listener.Carry(answering);
        listener.Carry(throwing);
        EXPECT_EQ(answering->Wait({}, Guard), durable ? std::optional<std::string>("done") : std::nullopt);
        EXPECT_FALSE(answering->Dropped());
        try {
            throwing->Wait({}, Guard);
            ADD_FAILURE() << "what the work threw did not reach its caller";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "the encoder broke");
        }
        TOperatorCalls calls(&listener, requestLock);
        std::atomic<int> runs = 0;
        std::future<void> call = std::async(std::launch::async, [&] { calls.Run([&runs] { ++runs; }); });
        if (call.wait_for(Guard) != std::future_status::ready) {
            ADD_FAILURE() << "the window still waits";
            std::_Exit(1); // its thread cannot be joined
        }
        EXPECT_EQ(runs, 1);
    }
}

} // namespace
