#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ServerFolder.h"
#include "SmallDisk.h"
#include "support/ServerProcess.h"
#include "support/SqliteFile.h"
#include "support/TcpClient.h"

namespace {

using namespace std::chrono_literals;

const std::string Records = "UseNativeDoorlockDb=1\r\nSaveDoorlockRecord=1\r\n";

// A card for room 01 02 <100 + n>, register id R<n>.
std::string IssueRequest(int n)
{
    return "<Request type=\"IssueCard\"><RequestID/><RegisterId>R" + std::to_string(n)
           + "</RegisterId><Building>01</Building><Floor>02</Floor><Room>" + std::to_string(100 + n)
           + "</Room><Guest>Guest</Guest><InDate>2026-12-15</InDate><InTime>14:00:00</InTime>"
             "<OutDate>2026-12-17</OutDate><OutTime>12:00:00</OutTime><Copy>0</Copy></Request>";
}

std::string RoomOf(int n)
{
    return "0102" + std::to_string(100 + n);
}

bool Answered200(const std::optional<std::string>& answer)
{
    return answer && answer->find("<ResultCode>200</ResultCode>") != std::string::npos;
}

// The register ids of the rows in `database`.
std::set<std::string> StoredIds(const std::string& database)
{
    std::set<std::string> ids;
    for (const SqliteFile::Row& row : SqliteFile(database).Query("select RegisterId from T_IssueCardRecord"))
        ids.insert(row[0]);
    return ids;
}

// Whether `text` names a record of room n as not stored.
bool NamesLostRoom(const std::string& text, int n)
{
    return text.find("房间" + RoomOf(n) + "的") != std::string::npos;
}

// Whether `text` says that records cannot be stored in `database` because the disk is full: a
// failed write or commit, or a database that did not open, for that reason.
bool SaysTheDiskIsFull(const std::string& text, const std::string& database)
{
    if (text.find("database or disk is full") != std::string::npos)
        return true;
    const size_t open = text.find("无法打开数据库 " + database + ": ");
    return open != std::string::npos
           && text.substr(open, text.find('\n', open) - open).find("(No space left on device)") != std::string::npos;
}

// The text of the daily log in `dir`; empty when there is none.
std::string LogIn(const std::string& dir)
{
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".LOG") {
            std::ifstream in(entry.path(), std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        }
    return {};
}

// lockgate headless on the data folder `dir`, with `folder`'s options copied there and its
// simulated encoder; its output in `folder`.
ServerProcess StartOn(const ServerFolder& folder, const std::string& dir)
{
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(folder.Dir.File("Option.ini"), dir + "Option.ini",
                               std::filesystem::copy_options::overwrite_existing);
    return ServerProcess("lockgate", {"--headless", "--dir", dir}, folder.Dir.Path(),
                         {"HOTELLOCK_SIM_FILE=" + folder.Dir.File("EncoderSim.ini")});
}

// Waits until `server` listens on `port`, or ends: then false, with its exit status (128 + the
// signal that ended it) in `status`.
bool Listening(ServerProcess& server, uint16_t port, int& status)
{
    for (const auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
        if ((status = server.Wait(20)) != -1)
            return false;
        try {
            TcpClient probe(port);
            return true;
        } catch (const std::runtime_error&) {
        }
    }
    return false;
}

void CreateDatabaseIn(const ServerFolder& folder, const std::string& dir)
{
    std::filesystem::create_directories(dir);
    ServerProcess create("lockgate", {"--create-db", "--dir", dir}, folder.Dir.Path());
    ASSERT_EQ(create.Wait(), 0) << create.Stderr();
}

struct SyncFaultCase {
    const char* where;
    /// FAULTY_SYNC (see FaultySync.cpp).
    const char* fault;
    /// How standard error and the log begin to say it; DB stands for the database's path.
    const char* reason;
    /// The rows a restart finds: a commit whose log was written is recovered.
    std::set<std::string> stored;
};

// Runs lockgate on a disk whose write-ahead log's syncs fail or hang, issues one card, and checks
// that the card is never answered, that the process ends with the reason on standard error and in
// the log, and that a restart serves and finds what was committed.
void IssueOnFaultyDisk(const SyncFaultCase& c)
{
    SCOPED_TRACE(c.where);
    std::string asanOptions = "ASAN_OPTIONS=verify_asan_link_order=0";
    if (const char* inherited = std::getenv("ASAN_OPTIONS"))
        asanOptions += std::string(":") + inherited;
    ServerFolder folder(Records);
    CreateDatabaseIn(folder, folder.Dir.Path());
    ServerProcess server =
        folder.Start({}, {"LD_PRELOAD=" FAULTY_SYNC_LIBRARY, std::string("FAULTY_SYNC=") + c.fault, asanOptions});
    ASSERT_TRUE(server.WaitUntilListening(folder.Port)) << server.Stderr();

    TcpClient client(folder.Port);
    client.Send(IssueRequest(1) + '\0');
    EXPECT_EQ(client.ReceiveAll(60000), "") << "answered although its record may be lost";
    EXPECT_EQ(server.Wait(60000), 1);
    std::string reason = c.reason;
    // Past each path put in: a temporary folder's random name may hold "DB" itself.
    const std::string database = folder.Dir.File("Client.db");
    for (size_t at = 0; (at = reason.find("DB", at)) != std::string::npos; at += database.size())
        reason.replace(at, 2, database);
    const std::string error = server.Stderr();
    EXPECT_EQ(error.rfind("lockgate: " + reason, 0), 0u) << error;
    EXPECT_NE(error.find("; stopping, the database is recovered at the next start\n"), std::string::npos) << error;
    const std::string log = folder.Log();
    EXPECT_NE(log.find("数据库写入磁盘失败，程序退出，重新启动时恢复数据库：" + reason), std::string::npos) << log;

    ServerProcess restarted = folder.Start();
    ASSERT_TRUE(restarted.WaitUntilListening(folder.Port)) << restarted.Stderr();
    EXPECT_EQ(restarted.Stop(SIGTERM), 0);
    EXPECT_EQ(StoredIds(folder.Dir.File("Client.db")), c.stored);
}

// After a failed sync the system may drop what the log held and still call the next sync a
// success. SQLite syncs a new log's header inside the first commit; the store syncs behind it.
TEST(SyncFault, FailedSyncEndsTheProcessWithTheAnswerUnsent)
{
    const SyncFaultCase cases[] = {
        {"in the commit", "fail", "数据库 DB 提交失败（未保存：房间0102101的入住时间、房间0102101的发卡记录）: ", {}},
        {"behind the commit", "fail:1", "无法同步数据库 DB: fdatasync DB-wal: Input/output error", {"R1"}},
    };
    for (const SyncFaultCase& c : cases)
        IssueOnFaultyDisk(c);
}

// A sync that has not returned after 30 s is handled as a failed one.
TEST(SyncFault, StalledSyncEndsTheProcessWithTheAnswerUnsent)
{
    const SyncFaultCase cases[] = {
        {"in the commit", "stall", "无法同步数据库 DB: no answer from the disk after 30 s", {}},
        {"behind the commit", "stall:1", "无法同步数据库 DB: no answer from the disk after 30 s", {"R1"}},
    };
    for (const SyncFaultCase& c : cases)
        IssueOnFaultyDisk(c);
}

// Eight desks issue cards while the disk that holds the records and the log fills up: the cards
// are still answered, and every one answered without its row is named where it can be seen (the
// log being full too, on standard error, counted). Once there is room again, records are stored.
TEST(FullDisk, NoCardAnsweredWithoutItsRowGoesUnsaid)
{
    const SmallDisk disk(8);
    if (!disk.Error().empty())
        GTEST_SKIP() << disk.Error();
    ServerFolder folder(Records);
    const std::string dir = disk.Path() + "desk/";
    CreateDatabaseIn(folder, dir);
    ServerProcess server = StartOn(folder, dir);
    ASSERT_TRUE(server.WaitUntilListening(folder.Port)) << server.Stderr();

    constexpr int Clients = 8;
    std::mutex answeredLock;
    std::set<int> answered;
    std::atomic<int> count{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> clients;
    for (int first = 0; first < Clients; ++first)
        clients.emplace_back([&, first] {
            for (int n = first; !stop; n += Clients)
                if (Answered200(Exchange(folder.Port, IssueRequest(n)))) {
                    const std::lock_guard lock(answeredLock);
                    answered.insert(n);
                    ++count;
                }
        });
    while (count < 100)
        std::this_thread::sleep_for(1ms);
    disk.Fill();
    const int whenFull = count;
    for (const auto until = std::chrono::steady_clock::now() + 20s;
         count < whenFull + 300 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(1ms);
    stop = true;
    for (std::thread& client : clients)
        client.join();
    disk.Unfill();
    constexpr int AfterwardsN = 60000;
    const auto afterwards = Exchange(folder.Port, IssueRequest(AfterwardsN));
    EXPECT_TRUE(Answered200(afterwards)) << afterwards.value_or("(no answer)");
    EXPECT_EQ(server.Stop(SIGTERM), 0);

    const std::string error = server.Stderr();
    const std::set<std::string> stored = StoredIds(dir + "Client.db");
    EXPECT_TRUE(stored.count("R" + std::to_string(AfterwardsN))) << "not stored once there was room again";
    const std::string told = error + LogIn(dir);
    int unstored = 0;
    for (const int n : answered)
        if (!stored.count("R" + std::to_string(n))) {
            ++unstored;
            EXPECT_TRUE(NamesLostRoom(told, n)) << "card R" << n << " answered 200 without a row, unsaid";
        }
    ASSERT_GT(unstored, 0) << "the disk never ran full";
    EXPECT_NE(error.find("lockgate: records not stored (1 while log entries are lost): "), std::string::npos) << error;
}

// Started again on a full disk of 1 KiB blocks, however little room is left, lockgate never dies
// on the shared-memory index SQLite maps beside the database: it serves, and says why records
// cannot be written, or ends with status 1 and the reason.
TEST(FullDisk, RestartNeverDiesOnTheIndexMapping)
{
    const SmallDisk disk(8);
    if (!disk.Error().empty())
        GTEST_SKIP() << disk.Error();
    ServerFolder folder(Records);
    const std::string dir = disk.Path() + "desk/";
    CreateDatabaseIn(folder, dir);
    {
        ServerProcess server = StartOn(folder, dir);
        ASSERT_TRUE(server.WaitUntilListening(folder.Port)) << server.Stderr();
        for (int n = 0; n < 3; ++n)
            EXPECT_TRUE(Answered200(Exchange(folder.Port, IssueRequest(n))));
        EXPECT_EQ(server.Stop(SIGTERM), 0);
    }
    for (int spareKiB = 0; spareKiB <= 40; spareKiB += 2) {
        SCOPED_TRACE("KiB left: " + std::to_string(spareKiB));
        const int n = 10 + spareKiB;
        disk.Fill(spareKiB);
        ServerProcess server = StartOn(folder, dir);
        std::optional<std::string> answer;
        int status = 0;
        if (Listening(server, folder.Port, status)) {
            answer = Exchange(folder.Port, IssueRequest(n));
            status = server.Stop(SIGTERM);
        }
        const std::string error = server.Stderr();
        disk.Unfill();
        ASSERT_TRUE(status == 0 || status == 1) << "status " << status << ": " << error;
        if (status == 1) {
            EXPECT_FALSE(error.empty());
        }
        if (Answered200(answer) && !StoredIds(dir + "Client.db").count("R" + std::to_string(n))) {
            const std::string told = error + LogIn(dir);
            EXPECT_TRUE(NamesLostRoom(told, n)) << told;
            EXPECT_TRUE(SaysTheDiskIsFull(told, dir + "Client.db")) << "and why: " << told;
        }
    }
}

} // namespace
