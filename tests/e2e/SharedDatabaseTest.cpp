#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <set>
#include <thread>

#include "base/IniFile.h"
#include "ServerFolder.h"
#include "support/PostgresDatabase.h"
#include "support/ServerProcess.h"
#include "support/TcpClient.h"

namespace {

using namespace std::chrono_literals;

// Options of a desk whose records live in `db`.
std::string DeskOptions(const PostgresDatabase& db, int delayMinutes)
{
    return "UseNativeDoorlockDb=1\r\nSaveDoorlockRecord=1\r\nDelayMinutes=" + std::to_string(delayMinutes)
           + "\r\n[Database]\r\nConnect=" + db.Connect() + "\r\nTimeoutSeconds=2\r\n";
}

std::string IssueRequest(const std::string& registerId, const std::string& room, bool copy)
{
    return "<Request type=\"IssueCard\"><RequestID/><RegisterId>" + registerId
           + "</RegisterId><Building>01</Building><Floor>02</Floor><Room>" + room
           + "</Room><Guest>Guest</Guest><InDate>2026-12-15</InDate><InTime>14:00:00</InTime>"
             "<OutDate>2026-12-17</OutDate><OutTime>12:00:00</OutTime><Copy>"
           + (copy ? "1" : "0") + "</Copy></Request>";
}

bool Issued(const std::optional<std::string>& answer)
{
    return answer && answer->find("<ResultCode>200</ResultCode>") != std::string::npos;
}

// Two desks, each with its own encoder and port, one database: a copy made at desk B starts when
// the new card made at desk A did.
TEST(SharedDatabase, CopyAtOneDeskStartsAtTheNewCardOfAnother)
{
    if (!TestPostgres::Server())
        GTEST_SKIP() << TestPostgres::SkipReason;
    PostgresDatabase db;
    // Desk A moves its cards two hours back, desk B not at all: B's copy can only get A's time
    // from the shared table.
    ServerFolder deskA(DeskOptions(db, 120));
    ServerFolder deskB(DeskOptions(db, 0));
    ServerProcess create("lockgate", {"--create-db", "--dir", deskA.Dir.Path()}, deskA.Dir.Path());
    ASSERT_EQ(create.Wait(), 0) << create.Stderr();
    ServerProcess again("lockgate", {"--create-db", "--dir", deskB.Dir.Path()}, deskB.Dir.Path());
    EXPECT_EQ(again.Wait(), 1);
    EXPECT_NE(again.Stderr().find("the tables already exist"), std::string::npos) << again.Stderr();

    ServerProcess serverA = deskA.Start();
    ServerProcess serverB = deskB.Start();
    ASSERT_TRUE(serverA.WaitUntilListening(deskA.Port)) << serverA.Stderr();
    ASSERT_TRUE(serverB.WaitUntilListening(deskB.Port)) << serverB.Stderr();

    ASSERT_TRUE(Issued(Exchange(deskA.Port, IssueRequest("RA", "15", false)))) << deskA.Log();
    const std::string stored = db.Scalar("select LastCheckInTime from T_Room where RoomNo = '010215'");
    ASSERT_EQ(stored.size(), 19u) << deskA.Log();
    ASSERT_TRUE(Issued(Exchange(deskB.Port, IssueRequest("RB", "15", true)))) << deskB.Log();

    // The card holds the time to the minute.
    const TIniFile cardB(deskB.Dir.File("EncoderSim.ini"), TIniValues::Utf8);
    EXPECT_EQ(cardB.ReadString("Card", "Start", ""), stored.substr(0, 16));
    EXPECT_EQ(cardB.ReadString("Card", "Copy", ""), "1");
    EXPECT_EQ(db.Query("select RegisterId, cast(IsCopy as integer), LastCheckInTime from T_IssueCardRecord"
                       " order by Id"),
              (std::vector<PostgresDatabase::Row>{{"RA", "0", stored}, {"RB", "1", stored}}));
    EXPECT_EQ(db.Scalar("select count(*) from T_Room"), "1");
    EXPECT_EQ(serverA.Stop(SIGTERM), 0);
    EXPECT_EQ(serverB.Stop(SIGTERM), 0);
    EXPECT_EQ(deskB.Log().find("新建房间"), std::string::npos) << deskB.Log();
}

// The database server restarts in the middle of a stream of requests: every request is still
// answered in bounded time, the failed writes are logged, and once the server is back the desk's
// records are stored again without restarting lockgate.
TEST(SharedDatabase, RequestsAcrossADatabaseRestartAreAnsweredAndStoredOnceItIsBack)
{
    if (!TestPostgres::Server())
        GTEST_SKIP() << TestPostgres::SkipReason;
    PostgresDatabase db;
    ServerFolder desk(DeskOptions(db, 0));
    ServerProcess create("lockgate", {"--create-db", "--dir", desk.Dir.Path()}, desk.Dir.Path());
    ASSERT_EQ(create.Wait(), 0) << create.Stderr();
    ServerProcess server = desk.Start();
    ASSERT_TRUE(server.WaitUntilListening(desk.Port)) << server.Stderr();

    enum Phase { Before, Down, After };
    std::atomic<Phase> phase{Before};
    std::atomic<int> answeredAfter{0};
    std::atomic<bool> stop{false};
    std::vector<std::string> unanswered;
    std::set<std::string> sentAfter;
    std::chrono::steady_clock::duration slowest{};
    std::thread client([&] {
        for (int n = 0; !stop; ++n) {
            const Phase sentIn = phase;
            const std::string id = "R" + std::to_string(n);
            const auto start = std::chrono::steady_clock::now();
            const bool issued = Issued(Exchange(desk.Port, IssueRequest(id, std::to_string(100 + n % 7), n % 3 == 0)));
            slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
            if (!issued)
                unanswered.push_back(id);
            if (sentIn == After) {
                sentAfter.insert(id);
                ++answeredAfter;
            }
        }
    });
    std::this_thread::sleep_for(500ms);
    db.Disconnect();
    TestPostgres::Control("stop -m fast");
    phase = Down;
    std::this_thread::sleep_for(1500ms);
    TestPostgres::Control("start");
    phase = After;
    while (answeredAfter < 30 && server.WaitUntilListening(desk.Port, 10))
        std::this_thread::sleep_for(10ms);
    stop = true;
    client.join();
    EXPECT_EQ(server.Stop(SIGTERM), 0);

    EXPECT_TRUE(unanswered.empty()) << unanswered.size() << " unanswered, first " << unanswered.front();
    EXPECT_LT(slowest, 5s); // the listener never waits on the lost server for long
    std::set<std::string> stored;
    for (const auto& row : db.Query("select RegisterId from T_IssueCardRecord"))
        stored.insert(row[0]);
    for (const std::string& id : sentAfter)
        EXPECT_TRUE(stored.count(id)) << id << " was sent after the restart but has no record";
    EXPECT_GT(stored.size(), sentAfter.size()); // the ones before the stop are there too
    const std::string log = desk.Log();
    EXPECT_NE(log.find("无法保存房间"), std::string::npos) << log;
}

// The database server hangs (stopped, not gone): each request, a ReadCard behind a new card and a
// copy card too, is answered after about TimeoutSeconds at most, and the failed writes are logged;
// so is one that tries a new connection later.
TEST(SharedDatabase, HungDatabaseServerDelaysEachRequestByAboutTheTimeoutOnly)
{
    if (!TestPostgres::Server())
        GTEST_SKIP() << TestPostgres::SkipReason;
    PostgresDatabase db;
    ServerFolder desk(DeskOptions(db, 0));
    ServerProcess create("lockgate", {"--create-db", "--dir", desk.Dir.Path()}, desk.Dir.Path());
    ASSERT_EQ(create.Wait(), 0) << create.Stderr();
    ServerProcess server = desk.Start();
    ASSERT_TRUE(server.WaitUntilListening(desk.Port)) << server.Stderr();
    ASSERT_TRUE(Issued(Exchange(desk.Port, IssueRequest("R0", "15", false)))) << desk.Log();
    std::vector<pid_t> processes = db.OtherBackends();
    ASSERT_EQ(processes.size(), 1u); // the desk's session
    processes.push_back(db.Postmaster());

    const std::chrono::seconds bound(3 * 2); // TimeoutSeconds=2
    {
        const FrozenProcesses frozen(processes, 30s);
        const std::pair<const char*, std::string> requests[] = {
            {"new card", IssueRequest("R1", "16", false)},
            {"read", "<Request type=\"ReadCard\"/>"},
            {"copy card", IssueRequest("R2", "16", true)},
            {"copy card, later", IssueRequest("R3", "16", true)},
        };
        for (const auto& [name, request] : requests) {
            SCOPED_TRACE(name);
            if (name == std::string("copy card, later"))
                std::this_thread::sleep_for(2s); // past the rest the server was given
            const auto start = std::chrono::steady_clock::now();
            TcpClient client(desk.Port);
            client.Send(request + '\0');
            const std::optional<std::string> answer = client.ReceiveAll(40000);
            EXPECT_LT(std::chrono::steady_clock::now() - start, bound);
            ASSERT_TRUE(answer);
            EXPECT_NE(answer->find("<ResultCode>200</ResultCode>"), std::string::npos) << *answer;
        }
    }
    EXPECT_EQ(server.Stop(SIGTERM), 0);
    const std::string log = desk.Log();
    EXPECT_NE(log.find("无法在数据库 " + db.Connect() + " 中开始事务: 数据库服务器在 2 秒内没有应答"), std::string::npos)
        << log;
}

} // namespace
