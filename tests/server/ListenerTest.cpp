#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "EchoListener.h"
#include "net/Connection.h"
#include "net/PeerAccess.h"
#include "net/Socket.h"
#include "server/LaneJob.h"
#include "server/Listener.h"
#include "server/OperatorCalls.h"
#include "server/RequestFraming.h"
#include "store/LogFile.h"
#include "support/LogText.h"
#include "support/SocketErrors.h"
#include "support/TcpClient.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;

TEST_F(ListenerTest, AnswersWithUtf8AndOneNul)
{
    EXPECT_EQ(Exchange(Listener.Port(), "读卡"),
              std::string("\xE8\xAF\xBB\xE5\x8D\xA1\xE6\x88\x90\xE5\x8A\x9F\0", 13));
}

TEST_F(ListenerTest, FramingAndDecodingOverTcp)
{
    const std::string limit(MaxRequestBytes, 'x');
    EXPECT_EQ(Exchange(Listener.Port(), std::string("<a/>\0ignored", 12)), Bytes("got:<a/>"));
    EXPECT_EQ(Exchange(Listener.Port(), ""), Bytes("got:"));
    EXPECT_EQ(Exchange(Listener.Port(), "\xE5\x8F\x91"), Bytes("got:\xE5\x8F\x91"));
    EXPECT_EQ(Exchange(Listener.Port(), "ab\xE5\x8F"), Bytes("got:"));
    EXPECT_EQ(Exchange(Listener.Port(), limit), Bytes("got:" + limit));
    EXPECT_EQ(Exchange(Listener.Port(), limit + "x"), "");
    EXPECT_EQ(Seen().size(), 5u);
}

TEST_F(ListenerTest, RequestArrivingInPiecesIsJoined)
{
    TcpClient client(Listener.Port());
    client.Send("<a ");
    std::this_thread::sleep_for(50ms);
    client.Send("type=\"x\"/>");
    client.Send(std::string("\0", 1));
    EXPECT_EQ(client.ReceiveAll(), Bytes("got:<a type=\"x\"/>"));
}

TEST_F(ListenerTest, SilentClientBlocksNobodyAndIsClosedByStop)
{
    TcpClient silent(Listener.Port());
    silent.Send("<partial");
    EXPECT_EQ(Exchange(Listener.Port(), "other"), Bytes("got:other"));
    EXPECT_FALSE(silent.ReceiveAll(200).has_value()); // still open, still waiting
    EXPECT_TRUE(Listener.Stop());
    EXPECT_TRUE(silent.ClosedByServer());
    EXPECT_EQ(Seen(), std::vector<std::string>{"other"});
}

TEST_F(ListenerTest, SimultaneousClientsAreAnsweredOneAfterTheOther)
{
    std::vector<std::optional<std::string>> answers(4);
    std::vector<std::thread> clients;
    for (size_t i = 0; i < answers.size(); ++i)
        clients.emplace_back([&, i] { answers[i] = Exchange(Listener.Port(), i == 0 ? "slow" : "quick" + std::to_string(i)); });
    for (auto& client : clients)
        client.join();
    EXPECT_EQ(answers[0], Bytes("got:slow"));
    for (size_t i = 1; i < answers.size(); ++i)
        EXPECT_EQ(answers[i], Bytes("got:quick" + std::to_string(i)));
}

TEST_F(ListenerTest, PeerThatLeavesOrFailingHandlerDoesNotStopTheListener)
{
    {
        TcpClient client(Listener.Port());
        client.Send(Bytes("slow"));
    } // closed right after sending: the handler still runs, its write fails quietly
    testing::internal::CaptureStderr();
    for (const char* request : {"throw", "silent"}) {
        TcpClient client(Listener.Port());
        client.Send(Bytes(request));
        EXPECT_TRUE(client.ClosedByServer()) << request;
    }
    // A handler's fault is told; a request left unanswered on purpose is not.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "lockgate: handling a request failed: the handler broke\n");
    {
        TcpClient client(Listener.Port());
        client.Send("no terminator");
        client.ShutdownSend();
        EXPECT_TRUE(client.ClosedByServer());
    }
    EXPECT_EQ(Exchange(Listener.Port(), "after"), Bytes("got:after"));
    EXPECT_EQ(Seen(), (std::vector<std::string>{"slow", "throw", "silent", "after"}));
}

TEST(Listener, TakenPortIsReported)
{
    TListener first([] { return nullptr; }, RequestLock);
    first.Start(0);
    TListener second([] { return nullptr; }, RequestLock);
    try {
        second.Start(first.Port());
        FAIL() << "expected a bind failure";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Could not bind socket. Address and port are already in use.");
    }
    EXPECT_FALSE(second.Active());
}

TEST(Listener, RestartOnTheSamePortBindsAtOnce)
{
    std::vector<std::string> seen;
    std::mutex mutex;
    TListener listener([&] { return std::make_unique<EchoHandler>(seen, mutex); }, RequestLock);
    listener.Start(0);
    const uint16_t port = listener.Port();
    EXPECT_EQ(Exchange(port, "one"), Bytes("got:one"));
    ASSERT_TRUE(listener.Stop());
    listener.Start(port);
    EXPECT_EQ(Exchange(port, "two"), Bytes("got:two"));
}

/// A listener that admits only the peers of a list, its refusals in a real log file.
class ListenerAccessTest : public ::testing::Test {
protected:
    void Start(const char* allowed, const std::string& address)
    {
        Listener = std::make_unique<TListener>(
            [this] {
                ++Handlers;
                return std::make_unique<EchoHandler>(SeenRequests, Mutex);
            },
            RequestLock, TAnswerGate{}, std::make_shared<TPeerAccess>(TPeerList::Parse(allowed), Log));
        Listener->Start(0, address);
    }

    /// Checks that a peer at `from` is answered, or else refused: closed before it sends a byte,
    /// so not after a read.
    void ExpectAnswered(const std::string& from, const std::string& to, bool answered = true)
    {
        TcpClient client(from, to, Listener->Port());
        if (answered)
            EXPECT_EQ(Exchange(client, "from " + from), Bytes("got:from " + from)) << from;
        else
            EXPECT_TRUE(client.ClosedByServer()) << from;
    }
    void ExpectRefused(const std::string& from, const std::string& to) { ExpectAnswered(from, to, false); }

    std::vector<std::string> Logged() const { return LogFileMessages(Dir.File("test.LOG")); }

    TempDir Dir;
    std::shared_ptr<TLogFile> Log = std::make_shared<TLogFile>(Dir.File("test.LOG"));
    std::atomic<int> Handlers{0};
    std::mutex Mutex;
    std::vector<std::string> SeenRequests;
    std::unique_ptr<TListener> Listener;
};

TEST_F(ListenerAccessTest, OnlyListedPeersAreReadAndAnswered)
{
    Start("127.0.0.1, 127.0.1.0/24", "");
    const std::pair<const char*, bool> cases[] = {
        {"127.0.0.1", true},   {"127.0.0.2", false}, {"127.0.1.0", true},
        {"127.0.1.255", true}, {"127.0.2.1", false}, {"127.0.0.2", false},
    };
    for (const auto& [from, answered] : cases)
        ExpectAnswered(from, "127.0.0.1", answered);
    EXPECT_EQ(Handlers, 3);
    EXPECT_EQ(SeenRequests, (std::vector<std::string>{"from 127.0.0.1", "from 127.0.1.0", "from 127.0.1.255"}));
    EXPECT_EQ(Logged(), (std::vector<std::string>{"拒绝连接: 127.0.0.2", "拒绝连接: 127.0.2.1"}));
}

// Peers are still taken (here: judged and refused) while one request is stuck.
TEST_F(ListenerAccessTest, PeersAreTakenWhileARequestIsStuck)
{
    Start("127.0.0.1", "");
    HoldReleased = false;
    std::thread held([&] { EXPECT_EQ(Exchange(Listener->Port(), "hold"), Bytes("got:hold")); });
    while (Handlers == 0)
        std::this_thread::sleep_for(5ms);
    ExpectRefused("127.0.0.2", "127.0.0.1");
    HoldReleased = true;
    held.join();
    EXPECT_EQ(Logged(), std::vector<std::string>{"拒绝连接: 127.0.0.2"});
}

// A stop that outlasts a stuck request still closes every other connection, read or queued, and
// the listener does not start again while that request may still use what it holds.
TEST_F(ListenerAccessTest, AStopOutlastedByAStuckRequestClosesTheOthersAndRefusesAStart)
{
    Start("127.0.0.1", "");
    HoldReleased = false;
    TcpClient held(Listener->Port());
    held.Send(Bytes("hold"));
    while (Handlers == 0)
        std::this_thread::sleep_for(5ms);
    TcpClient partial(Listener->Port());
    partial.Send("<partial");
    TcpClient queued(Listener->Port());
    queued.Send(Bytes("queued"));
    // Peers are taken in turn: once this one is refused, the two before it have been read.
    ExpectRefused("127.0.0.2", "127.0.0.1");

    EXPECT_FALSE(Listener->Stop());
    EXPECT_TRUE(partial.ClosedByServer());
    EXPECT_TRUE(queued.ClosedByServer());
    try {
        Listener->Start(0);
        FAIL() << "started again while a request of the last run is still handled";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "监听无法再次启动：上次运行的一个请求仍在处理中。");
    }
    HoldReleased = true;
    EXPECT_EQ(held.ReceiveAll(), Bytes("got:hold"));
    EXPECT_EQ(Handlers, 1);
}

// Requests that come while one is stuck are handled after it, one by one, in the order they came.
TEST(Listener, RequestsThatComeWhileOneIsStuckAreHandledInTheirOrder)
{
    std::vector<std::string> seen;
    std::mutex mutex;
    TListener listener([&] { return std::make_unique<EchoHandler>(seen, mutex); }, RequestLock);
    listener.Start(0);
    HoldReleased = false;
    TcpClient held(listener.Port());
    held.Send(Bytes("hold"));
    for (;; std::this_thread::sleep_for(5ms)) {
        std::lock_guard lock(mutex);
        if (!seen.empty())
            break;
    }
    const std::vector<std::string> names = {"first", "second", "third", "fourth"};
    std::vector<std::unique_ptr<TcpClient>> waiting;
    for (const std::string& name : names) {
        waiting.push_back(std::make_unique<TcpClient>(listener.Port()));
        waiting.back()->Send(Bytes(name));
    }
    HoldReleased = true;
    EXPECT_EQ(held.ReceiveAll(), Bytes("got:hold"));
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(waiting[i]->ReceiveAll(), Bytes("got:" + names[i]));
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen, (std::vector<std::string>{"hold", "first", "second", "third", "fourth"}));
}

// The gate hears whether another request already waits, so that the store can sync the two together.
TEST(Listener, GateHearsWhetherAnotherRequestWaits)
{
    std::vector<std::string> seen;
    std::mutex mutex;
    std::vector<bool> more;
    TListener listener([&] { return std::make_unique<EchoHandler>(seen, mutex); }, RequestLock,
                       [&](std::function<void()> answer, const std::function<bool()>& moreWaiting) {
                           const bool waiting = moreWaiting();
                           {
                               std::lock_guard lock(mutex);
                               more.push_back(waiting);
                           }
                           answer();
                       });
    listener.Start(0);
    HoldReleased = false;
    std::thread held([&] { EXPECT_EQ(Exchange(listener.Port(), "hold"), Bytes("got:hold")); });
    for (;; std::this_thread::sleep_for(5ms)) {
        std::lock_guard lock(mutex);
        if (!seen.empty())
            break;
    }
    TcpClient next(listener.Port());
    next.Send(Bytes("next"));
    HoldReleased = true;
    held.join();
    EXPECT_EQ(next.ReceiveAll(), Bytes("got:next"));
    std::lock_guard lock(mutex);
    EXPECT_EQ(more, (std::vector<bool>{true, false}));
}

/// Another caller's job: notes when it runs among the XML requests, and answers "done".
std::shared_ptr<TLaneJob> NotingJob(std::vector<std::string>& seen, std::mutex& mutex)
{
    return std::make_shared<TLaneJob>([&seen, &mutex](TRequestNote&) {
        std::lock_guard lock(mutex);
        seen.push_back("job");
        return std::string("done");
    });
}

// A FIAS key request waits its turn behind the XML requests that came first, goes before those that
// come after, and is answered only when the gate lets it, like them.
TEST(Listener, AnotherLinksRequestTakesItsTurnAndPassesTheGate)
{
    std::vector<std::string> seen;
    std::mutex mutex;
    std::vector<std::function<void()>> held;
    TListener listener([&] { return std::make_unique<EchoHandler>(seen, mutex); }, RequestLock,
                       [&](std::function<void()> answer, const std::function<bool()>&) {
                           std::lock_guard lock(mutex);
                           held.push_back(std::move(answer));
                       });
    listener.Start(0);
    auto seenCount = [&] {
        std::lock_guard lock(mutex);
        return seen.size();
    };
    HoldReleased = false;
    TcpClient first(listener.Port());
    first.Send(Bytes("hold"));
    while (seenCount() < 1)
        std::this_thread::sleep_for(5ms);
    const std::shared_ptr<TLaneJob> job = NotingJob(seen, mutex);
    listener.Carry(job);
    std::future<std::optional<std::string>> given = std::async(std::launch::async, [job] { return job->Wait(); });
    TcpClient after(listener.Port());
    after.Send(Bytes("after"));
    std::this_thread::sleep_for(50ms); // "after" is read while "hold" still runs
    HoldReleased = true;
    while (seenCount() < 3)
        std::this_thread::sleep_for(5ms);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(seen, (std::vector<std::string>{"hold", "job", "after"}));
    }
    EXPECT_EQ(given.wait_for(0s), std::future_status::timeout);
    std::vector<std::function<void()>> answers;
    {
        std::lock_guard lock(mutex);
        answers.swap(held);
    }
    for (const auto& answer : answers)
        answer();
    EXPECT_EQ(given.get(), "done");
    EXPECT_EQ(after.ReceiveAll(), Bytes("got:after"));

    listener.Stop();
    const std::shared_ptr<TLaneJob> late = NotingJob(seen, mutex);
    listener.Carry(late);
    EXPECT_EQ(late->Wait(), std::nullopt);
    EXPECT_TRUE(late->Dropped());
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen.size(), 3u);
}

// The test dialogs' calls take their turn on the lane while it runs, under the lock, and on the
// operator's own thread once nothing listens; what they throw reaches the operator.
TEST(Listener, OperatorCallsRunInTurnOnTheLaneOrHereWhenNothingListens)
{
    std::vector<std::string> seen;
    std::mutex mutex;
    TListener listener([&] { return std::make_unique<EchoHandler>(seen, mutex); }, RequestLock);
    TOperatorCalls calls(&listener, RequestLock);
    auto where = [&] {
        std::thread::id ranOn;
        bool locked = false;
        calls.Run([&] {
            ranOn = std::this_thread::get_id();
            // Asked from a thread of its own: asking the holder itself would be undefined.
            std::thread([&] {
                locked = !RequestLock.try_lock();
                if (!locked)
                    RequestLock.unlock();
            }).join();
        });
        EXPECT_TRUE(locked);
        return ranOn;
    };
    listener.Start(0);
    EXPECT_NE(where(), std::this_thread::get_id());
    EXPECT_THROW(calls.Run([] { throw std::runtime_error("the device broke"); }), std::runtime_error);
    listener.Stop();
    EXPECT_EQ(where(), std::this_thread::get_id());
}

TEST(Listener, BindsTheListenAddressOnly)
{
    TListener listener([] { return nullptr; }, RequestLock);
    listener.Start(0, "127.0.0.2");
    EXPECT_NO_THROW(TcpClient("", "127.0.0.2", listener.Port()));
    EXPECT_THROW(TcpClient("", "127.0.0.1", listener.Port()), std::runtime_error);
    ASSERT_TRUE(listener.Stop());
    try {
        listener.Start(0, "203.0.113.1"); // documentation range: no address of this machine
        FAIL() << "bound an address the machine does not have";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), "Could not bind socket. " + SocketErrorText(AddressNotAvailable));
    }
}

TEST_F(ListenerAccessTest, Ipv6LoopbackIsAnsweredWhenListed)
{
    if (!HasIpv6Loopback())
        GTEST_SKIP() << "this machine has no IPv6 loopback address ::1";
    Start("::1", "::1");
    ExpectAnswered("::1", "::1");
    EXPECT_THROW(TcpClient("", "127.0.0.1", Listener->Port()), std::runtime_error);
    EXPECT_EQ(Logged(), std::vector<std::string>{});
}

// "::" takes IPv4 peers too; they arrive as ::ffff:a.b.c.d and are judged and named as IPv4.
TEST_F(ListenerAccessTest, DualStackSocketJudgesIpv4PeersByTheirIpv4Entries)
{
    if (!HasIpv6Loopback())
        GTEST_SKIP() << "this machine has no IPv6 loopback address ::1";
    Start("127.0.0.1", "::");
    ExpectAnswered("127.0.0.1", "127.0.0.1");
    ExpectRefused("127.0.0.2", "127.0.0.1");
    ExpectRefused("::1", "::1");
    EXPECT_EQ(Logged(), (std::vector<std::string>{"拒绝连接: 127.0.0.2", "拒绝连接: ::1"}));
}

} // namespace

// Reading has no time-out, but the bytes of all incomplete requests stay within a budget: past
// it, the peer whose request began first is closed, and logged, whether it is the one that sent
// last or one that waits. Peers that sent nothing are not counted; a complete request frees its
// bytes, and the others are answered when they finish.
TEST(Listener, IncompleteRequestsStayWithinTheirBudgetTheOldestClosedPastIt)
{
    TempDir dir;
    const auto log = std::make_shared<TLogFile>(dir.File("test.LOG"));
    std::vector<std::string> seen;
    std::mutex mutex;
    TListener listener([&] { return std::make_unique<EchoHandler>(seen, mutex); }, RequestLock, TAnswerGate{},
                       nullptr, log, nullptr, 64 * 1024);
    listener.Start(0);
    const uint16_t port = listener.Port();
    const auto idle = IdlePeers(port, 20);
    std::vector<std::unique_ptr<TcpClient>> peers;
    // 13,000 bytes each: five hold 65,000 of the 65,536, and none passes the request's own limit.
    const auto begin = [&] {
        peers.push_back(std::make_unique<TcpClient>(port));
        peers.back()->Send(std::string(13000, static_cast<char>('a' + peers.size())));
        // Answered only after the loop has read the bytes sent before: the order of beginning.
        EXPECT_EQ(Exchange(port, "turn"), Bytes("got:turn"));
    };
    for (int i = 0; i < 5; ++i)
        begin();
    peers[0]->Send(std::string(1000, 'z')); // the oldest passes the budget itself
    EXPECT_TRUE(peers[0]->ClosedByServer());
    begin();
    peers[5]->Send(std::string(1000, 'z')); // the newest passes it: the oldest waiting goes
    EXPECT_TRUE(peers[1]->ClosedByServer());
    const auto finish = [&](size_t i) {
        const std::string request(13000, static_cast<char>('a' + i + 1));
        EXPECT_EQ(Exchange(*peers[i], ""), Bytes("got:" + request + (i == 5 ? std::string(1000, 'z') : ""))) << i;
    };
    for (size_t i = 3; i < 6; ++i)
        finish(i);
    // Their bytes are free: four new ones fit beside the one still waiting, which stays oldest.
    for (int i = 0; i < 4; ++i)
        begin();
    for (size_t i = 2; i < peers.size(); ++i)
        if (i < 3 || i > 5)
            finish(i);
    for (const auto& peer : idle)
        EXPECT_EQ(Exchange(*peer, "idle"), Bytes("got:idle"));
    EXPECT_EQ(LogFileMessages(dir.File("test.LOG")),
              std::vector<std::string>{"未收完的请求共超过 64 KiB，断开最早开始的连接: 127.0.0.1"});
}
