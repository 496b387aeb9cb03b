// lockctl's client, bench, idle and commit-rate commands against a real lockgate, and against a
// loopback server that answers with chosen bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "LockctlRun.h"
#include "ServerFolder.h"
#include "net/BoundedIo.h"
#include "net/ListeningSocket.h"
#include "net/Poller.h"
#include "net/WakeEvent.h"
#include "support/ServerProcess.h"
#include "support/SqliteFile.h"
#include "support/TempDir.h"

namespace {

/// A headless lockgate on the simulated encoder, with a record database in its folder.
class LockgateServer : public ServerFolder {
public:
    // The base class is built before Process, so the folder, the options and the port exist by the
    // time CreateDatabaseAndStart() uses them in the initializer.
    explicit LockgateServer(const std::string& options = "SaveDoorlockRecord=1\r\n")
        : ServerFolder(options), Process(CreateDatabaseAndStart())
    {
        EXPECT_TRUE(Process.WaitUntilListening(Port)) << Process.Stderr();
    }

    /// Every row of `sql` on Client.db.
    std::vector<SqliteFile::Row> Rows(const std::string& sql) const { return SqliteFile(Dir.File("Client.db")).Query(sql); }

    ServerProcess Process;

private:
    // The creating process has to finish before the server starts, since a server started without
    // Client.db does not make one and the record queries would have nothing to read.
    ServerProcess CreateDatabaseAndStart() const
    {
        ServerProcess create("lockgate", {"--create-db", "--dir", Dir.Path()}, Dir.Path());
        EXPECT_EQ(create.Wait(), 0) << create.Stderr();
        return Start();
    }
};

/// Answers one connection with fixed bytes after the request's 0x00, then closes it.
class OneAnswerServer {
public:
    explicit OneAnswerServer(std::string answer)
        : Listener_(BindListeningSocket(0, "127.0.0.1")), Port(BoundPort(Listener_.Handle()))
    {
        Thread_ = std::thread([this, answer = std::move(answer)] {
            // Ended by the stop when no client comes.
            if (WaitFor(Listener_.Handle(), TPollFor::Reading, -1, &Stop_) != TWaitEnd::Ready)
                return;
            const TAccepted accepted = Accept(Listener_.Handle());
            char c = 0;
            while (ReceiveWithin(accepted.Socket.Handle(), {&c, 1}, Bound).State == TIoResult::TState::Moved
                   && c != '\0')
                Request_ += c;
            SendAll(accepted.Socket.Handle(), answer, Bound);
        });
    }
    ~OneAnswerServer()
    {
        Stop_.Set();
        if (Thread_.joinable())
            Thread_.join();
    }

    /// The request the one client sent, once the server has answered it.
    const std::string& Request()
    {
        // Joining is what makes Request_ readable without a lock. It blocks until a client has
        // been served, so call it after the client has run, and once only: a second join throws.
        Thread_.join();
        return Request_;
    }

private:
    static constexpr std::chrono::seconds Bound{30};

    TSocket Listener_;
    TWakeEvent Stop_;
    std::string Request_;
    std::thread Thread_;

public:
    const uint16_t Port;
};

TEST(LockctlClient, CardRequestsAgainstLockgate)
{
    LockgateServer server;
    struct Case {
        std::vector<std::string> Args;
        std::string Input; ///< the request file of `send`
        int Status;
        std::string Out;
    };
    TempDir requests;
    const std::vector<Case> cases = {
        {{"read"}, "", 0, "ResultCode:    200\nResultMessage: 读卡成功\nCardNo:        439041101\n"},
        {{"erase"}, "", 0, "ResultCode:    200\nResultMessage: 注销卡成功 \nCardNo:        0\n"},
        {{"issue", "--room", "15", "--building", "01", "--floor", "02", "--checkin", "2026-12-15 14:00:00",
          "--checkout", "2026-12-17 12:00:00", "--guest", "Tom & <Jerry> \"Z\" 张三", "--register", "R7", "--copy"},
         "", 0, "ResultCode:    200\nResultMessage: 发卡成功\nCardNo:        439041101\n"},
        {{"read", "--raw"}, "", 0,
         std::string("<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode><ResultMessage>读卡成功"
                     "</ResultMessage><CardNo>439041101</CardNo></DoorResponse>") + '\0'},
        {{"send", requests.File("erase.xml")}, "<Anything type=\" EraseCard \"/>", 0,
         "ResultCode:    200\nResultMessage: 注销卡成功 \nCardNo:        0\n"},
        // lockgate does not answer a type it does not know.
        {{"send", requests.File("unknown.xml")}, "<Request type=\"readcard\"/>", 2, ""},
    };
    for (const Case& c : cases) {
        if (c.Args.front() == "send")
            requests.Write(std::filesystem::path(c.Args.back()).filename().string(), c.Input);
        const LockctlRun run = Lockctl(c.Args, server.Port);
        EXPECT_EQ(run.Status, c.Status) << Describe(c.Args, run);
        EXPECT_EQ(run.Out, c.Out) << Describe(c.Args, run);
        if (c.Status == 2) {
            EXPECT_NE(run.Err.find("the server closed the connection without answering"), std::string::npos) << run.Err;
        }
    }
    // Every field reached the server in its place, the guest name as typed.
    EXPECT_EQ(server.Rows("select RegisterId, CardNo, RoomNo, CheckInTime, CheckOutTime, IsCopy, GuestName "
                          "from T_IssueCardRecord"),
              (std::vector<SqliteFile::Row>{{"R7", "439041101", "010215", "2026-12-15 14:00:00", "2026-12-17 12:00:00",
                                             "1", "Tom & <Jerry> \"Z\" 张三"}}));

    // A failing encoder: ResultCode 500, exit status 1.
    server.ScriptEncoder("Result=-5\r\n");
    const LockctlRun failed = Lockctl({"read"}, server.Port);
    EXPECT_EQ(failed.Status, 1) << failed.Err;
    EXPECT_EQ(failed.Out, "ResultCode:    500\nResultMessage: 读卡失败\nCardNo:        0\n");
}

TEST(LockctlClient, AnswersThatAreNotDoorResponsesAndBadUsage)
{
    struct Case {
        std::string Answer;
        int Status;
        std::string Err;
    };
    // Status 2 means that nothing came back; status 4 means that something came but cannot be
    // used, because the end mark is missing, the text is not XML or the ResultCode is not an
    // expected one.
    const std::vector<Case> answers = {
        {"", 2, "the server closed the connection without answering"},
        {"<DoorResponse><ResultCode>200</ResultCode></DoorResponse>", 4, "without its 0x00 end mark"},
        {std::string("ResultCode 200") + '\0', 4, "not an XML document"},
        {std::string("<DoorResponse><ResultCode>404</ResultCode></DoorResponse>") + '\0', 4, "\"404\""},
    };
    // A new server for each answer, since one of these accepts a single connection.
    for (const Case& c : answers) {
        OneAnswerServer server(c.Answer);
        const LockctlRun run = Lockctl({"read"}, server.Port);
        EXPECT_EQ(run.Status, c.Status) << c.Answer << "\n" << run.Err;
        EXPECT_NE(run.Err.find(c.Err), std::string::npos) << run.Err;
    }

    const uint16_t closedPort = FreeLoopbackPort();
    const LockctlRun refused = Lockctl({"read"}, closedPort);
    EXPECT_EQ(refused.Status, 3);
    EXPECT_NE(refused.Err.find("cannot connect to 127.0.0.1:" + std::to_string(closedPort)), std::string::npos)
        << refused.Err;

    // Aimed at the closed port on purpose: status 64 instead of 3 shows that the arguments are
    // rejected before a connection is tried. The cases cover an unknown option, a check-in without
    // a time, a missing room, a missing file name, a missing request count and an unknown command.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"read", "--bogus"},
             {"issue", "--room", "1", "--checkin", "2026-12-15", "--checkout", "2026-12-17 12:00:00"},
             {"issue", "--checkin", "2026-12-15 14:00:00", "--checkout", "2026-12-17 12:00:00"},
             {"send"},
             {"bench", "--type", "ReadCard", "--clients", "2"},
             {"frobnicate"}}) {
        const LockctlRun run = Lockctl(args, closedPort);
        EXPECT_EQ(run.Status, 64) << Describe(args, run);
        EXPECT_NE(run.Err.find("--help"), std::string::npos) << run.Err;
    }
    // Again not 3: the request file is opened before the connection is, and a file that cannot be
    // read has its own status.
    const LockctlRun missing = Lockctl({"send", "/nonexistent/request.xml"}, closedPort);
    EXPECT_EQ(missing.Status, 66);
    EXPECT_NE(missing.Err.find("/nonexistent/request.xml"), std::string::npos) << missing.Err;
}

TEST(LockctlClient, IssueSendsEachFieldAtItsPosition)
{
    // The canned 500 gives exit status 1, but the subject here is the request. The options are
    // passed in another order than the fields are sent in, each time is split into a date and a
    // clock field, and the last field is 0 because --copy is absent.
    OneAnswerServer server(std::string("<DoorResponse><ResultCode>500</ResultCode></DoorResponse>") + '\0');
    const LockctlRun run = Lockctl({"issue", "--room", "15", "--building", "01", "--floor", "02", "--checkin",
                                    "2026-12-15 14:00:00", "--checkout", "2026-12-17 12:00:00", "--guest", "A&<",
                                    "--register", "R7"},
                                   server.Port);
    EXPECT_EQ(run.Status, 1) << run.Err;
    // Position 0 is the request id; the names are for people, the server goes by position.
    const std::regex shape(R"(<\w+ type="IssueCard"><\w+></\w+><\w+>R7</\w+><\w+>01</\w+><\w+>02</\w+><\w+>15</\w+>)"
                           R"(<\w+>A&amp;&lt;</\w+><\w+>2026-12-15</\w+><\w+>14:00:00</\w+><\w+>2026-12-17</\w+>)"
                           R"(<\w+>12:00:00</\w+><\w+>0</\w+></\w+>)");
    // Comes after Lockctl() has returned, so the one client has been served and the join inside
    // ends.
    const std::string& request = server.Request();
    EXPECT_TRUE(std::regex_match(request, shape)) << request;
}

TEST(LockctlBench, IssueCardGivesEachRequestARoomAndCountsFailures)
{
    LockgateServer server("SaveDoorlockRecord=1\r\nUseNativeDoorlockDb=1\r\n");
    const LockctlRun issued = Lockctl({"bench", "--type", "IssueCard", "--clients", "3", "--requests", "12"}, server.Port);
    EXPECT_EQ(issued.Status, 0) << issued.Out << issued.Err;
    EXPECT_TRUE(std::regex_match(issued.LastLine(), BenchLastLine)) << issued.Out;
    EXPECT_NE(issued.LastLine().find(" errors=0"), std::string::npos) << issued.Out;
    // Twelve distinct rooms in twelve rows: no two requests shared a room, and none was lost or
    // stored twice.
    EXPECT_EQ(server.Rows("select count(distinct RoomNo), count(*) from T_IssueCardRecord where CardNo = '439041101'"),
              (std::vector<SqliteFile::Row>{{"12", "12"}}));
    EXPECT_EQ(server.Rows("select count(*) from T_Room"), std::vector<SqliteFile::Row>{{"12"}});

    // Answers with ResultCode 500 are errors.
    server.ScriptEncoder("Result=-5\r\n");
    // With the encoder failing, all 5 requests count as errors and the exit status is 1, yet the
    // summary is still the last line.
    const LockctlRun refused = Lockctl({"bench", "--type", "ReadCard", "--clients", "2", "--requests", "5"}, server.Port);
    EXPECT_EQ(refused.Status, 1) << refused.Out;
    EXPECT_TRUE(std::regex_match(refused.LastLine(), BenchLastLine)) << refused.Out;
    EXPECT_NE(refused.LastLine().find(" errors=5"), std::string::npos) << refused.Out;
}

TEST(LockctlIdle, HoldsConnectionsThatLockgateKeepsOpen)
{
    LockgateServer server;
    // A closed count of 0 shows that the server kept all 500 silent connections for the whole
    // second.
    const LockctlRun run = Lockctl({"idle", "--connections", "500", "--seconds", "1"}, server.Port);
    EXPECT_EQ(run.Status, 0) << run.Out << run.Err;
    EXPECT_NE(run.Out.find("holding 500 connections"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("the server closed 0"), std::string::npos) << run.Out;

    // With nothing listening, idle ends with the same status 3 that a refused read gives.
    const LockctlRun refused = Lockctl({"idle", "--connections", "5", "--seconds", "1"}, FreeLoopbackPort());
    EXPECT_EQ(refused.Status, 3) << refused.Out << refused.Err;
}

TEST(LockctlCommitRate, MeasuresAndLeavesTheFolderAsItWas)
{
    TempDir dir;
    // Port 0 leaves --port out, as this command works on a folder and needs no server. Lockctl()
    // keeps its input file in a folder of its own, so `dir` holds nothing but what the command
    // puts there.
    const LockctlRun run = Lockctl({"commit-rate", "--dir", dir.Path(), "--seconds", "1"}, 0);
    EXPECT_EQ(run.Status, 0) << run.Err;
    // The leading [1-9] rejects a rate of 0, which would mean that nothing was measured.
    EXPECT_TRUE(std::regex_match(run.LastLine(), std::regex(R"(commits_per_s=[1-9]\d*)"))) << run.Out;
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

} // namespace
