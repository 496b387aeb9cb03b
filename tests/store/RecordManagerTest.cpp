#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "RecordStoreFixture.h"
#include "base/Log.h"

namespace {

INSTANTIATE_TEST_SUITE_P(Engines, StoreTest, ::testing::Values(Engine::Sqlite, Engine::Postgres), EngineName);

TEST_F(RecordManagerTest, CreateDatabaseMakesBothTablesAndNothingElse)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Dir.Path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Client.db"});

    SqliteFile raw(DbFile);
    EXPECT_EQ(raw.Scalar("pragma journal_mode"), "wal");
    auto columns = [&raw](const std::string& table) {
        std::string list;
        for (const auto& row : raw.Query("select name from pragma_table_info('" + table + "') where name <> 'Id'"))
            list += row[0] + " ";
        return list;
    };
    EXPECT_EQ(columns("T_Room"), "RoomNo LastCheckInTime ");
    EXPECT_EQ(columns("T_IssueCardRecord"), "RegisterId CardNo RoomNo CardType LastCheckInTime CheckInTime "
                                            "CheckOutTime IsCopy GuestName OpratingTime ");
}

TEST_F(RecordManagerTest, CreateDatabaseRefusesAnExistingFileAndLeavesItAsItWas)
{
    {
        TDoorlockRecordManager store(Log);
        store.OpenDatabase(DbFile);
        store.AddRoom("0101", Time("2009-03-01 12:00:00"));
    }
    Dir.Write("notes.txt", "not a database\r\n");
    Dir.Write("empty", "");
    for (const std::string name : {"Client.db", "notes.txt", "empty"}) {
        SCOPED_TRACE(name);
        const std::string before = Dir.Read(name);
        try {
            CreateDatabase(Dir.File(name));
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(Dir.File(name) + ": the file already exists"), std::string::npos)
                << e.what();
        }
        EXPECT_EQ(Dir.Read(name), before);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.Path()), {}), 4); // + the log

    // A folder that is not there: a clear error and no file.
    EXPECT_THROW(CreateDatabase(Dir.File("missing/Client.db")), std::runtime_error);
    EXPECT_FALSE(Dir.Exists("missing"));
}

TEST_F(RecordManagerTest, PathWithBlanksQuotesAndUriCharactersIsTakenLiterally)
{
    ExpectAStoreInFolder("a b'c#d=e%41h&i;j 数据");
}

TEST_F(RecordManagerTest, DatabaseThatCannotBeOpenedIsLoggedOnceAndEachOperationLogsItsFailure)
{
    std::filesystem::create_directory(Dir.File("folder.db"));
    Dir.Write("garbage.db", std::string(4096, 'x'));
    for (const std::string name : {"missing.db", "garbage.db", "folder.db"}) {
        SCOPED_TRACE(name);
        std::filesystem::remove(Log->FileName());
        const std::string file = Dir.File(name);
        TDoorlockRecordManager store(Log);
        store.OpenDatabase(file);
        auto lines = LogLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("无法打开数据库 " + file + ": ", 0), 0u) << lines[0];
        EXPECT_EQ(store.State(), TRecordState::NotOpen);

        EXPECT_EQ(store.GetLastCheckInTime("0101"), 0);
        store.SetLastCheckInTime("0101", Time("2009-03-01 12:00:00"));
        store.AddRoom("0102", Time("2009-03-01 12:00:00"));
        AddRecord(store, "0103");
        lines = LogLines();
        ASSERT_EQ(lines.size(), 5u);
        for (size_t i = 1; i < lines.size(); ++i)
            EXPECT_NE(lines[i].find("数据库 " + file + " 未打开"), std::string::npos) << lines[i];
        EXPECT_EQ(store.State(), TRecordState::NotOpen);
    }
    EXPECT_FALSE(Dir.Exists("missing.db")); // never created
}

TEST_P(StoreTest, SetAddsAnUnknownRoomAndUpdatesAKnownOneSilently)
{
    TDoorlockRecordManager store(Log);
    Open(store);
    EXPECT_EQ(store.GetLastCheckInTime("010215"), 0);

    store.SetLastCheckInTime("010215", Time("2009-03-01 13:30:00"));
    EXPECT_EQ(LogLines(), std::vector<std::string>{"新建房间010215"});
    EXPECT_EQ(store.GetLastCheckInTime("010215"), Time("2009-03-01 13:30:00"));

    store.SetLastCheckInTime("010215", Time("2009-03-05 08:00:00"));
    EXPECT_EQ(LogLines().size(), 1u);
    EXPECT_EQ(store.GetLastCheckInTime("010215"), Time("2009-03-05 08:00:00"));

    // Adding a room that is there already sets its time rather than failing on the key.
    store.AddRoom("010215", Time("2009-03-06 08:00:00"));
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"新建房间010215", "新建房间010215"}));
    EXPECT_EQ(Raw->Query("select RoomNo, LastCheckInTime from T_Room"),
              (std::vector<Row>{{"010215", "2009-03-06 08:00:00"}}));
}

TEST_P(StoreTest, HeldWritesReachTheFileTogetherWhenTheScopeEnds)
{
    TDoorlockRecordManager store(Log);
    Open(store);
    RawDatabase& other = *Raw;
    {
        const TRecordWrites writes(store);
        store.SetLastCheckInTime("010215", Time("2009-03-01 13:30:00"));
        AddRecord(store, "010215");
        EXPECT_EQ(other.Scalar("select count(*) from T_Room"), "0");
        EXPECT_EQ(other.Scalar("select count(*) from T_IssueCardRecord"), "0");
        EXPECT_FALSE(Dir.Exists("test.LOG")); // the new room is not stored yet
    }
    EXPECT_EQ(other.Scalar("select count(*) from T_Room"), "1");
    EXPECT_EQ(other.Scalar("select count(*) from T_IssueCardRecord"), "1");
    EXPECT_EQ(LogLines(), std::vector<std::string>{"新建房间010215"});

    // A failing row inside the scope is logged; the others are still kept.
    other.Exec(Sql("create trigger Refuse before insert on T_IssueCardRecord when new.RoomNo = '0102'"
                   " begin select raise(abort, 'refused'); end",
                   "alter table T_IssueCardRecord add constraint refused check (RoomNo <> '0102')"));
    {
        const TRecordWrites writes(store);
        store.SetLastCheckInTime("0102", Time("2009-03-06 08:00:00"));
        AddRecord(store, "0102");
    }
    EXPECT_EQ(other.Scalar("select count(*) from T_Room"), "2");
    EXPECT_EQ(other.Scalar("select count(*) from T_IssueCardRecord"), "1");
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].rfind("无法保存房间0102的发卡记录: ", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("refused"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2], "新建房间0102"); // after the failure: written once the commit stored the room
}

TEST_P(StoreTest, MissingEmptyOrUnreadableStoredTimeGivesZeroAndAddingTheRoomSetsIt)
{
    // A timestamp column holds no text: the server has only NULL to offer.
    Raw->Exec(Sql("insert into T_Room values ('null', NULL), ('empty', ''), ('text', 'soon'),"
                  " ('feb30', '2009-02-30 10:00:00'), ('number', 39873.5), ('good', '2009-03-01 10:00:00')",
                  "insert into T_Room values ('null', NULL), ('good', '2009-03-01 10:00:00')"));
    TDoorlockRecordManager store(Log);
    Open(store);
    for (const char* room : {"null", "empty", "text", "feb30", "number", "unknown"})
        EXPECT_EQ(store.GetLastCheckInTime(room), 0) << room;
    EXPECT_EQ(store.GetLastCheckInTime("good"), Time("2009-03-01 10:00:00"));
    EXPECT_FALSE(Dir.Exists("test.LOG"));

    // A copy card for such a room adds it: the row written elsewhere gets the time.
    for (const char* room : {"null", "empty"})
        store.AddRoom(room, Time("2009-03-05 08:00:00"));
    EXPECT_EQ(Raw->Query("select RoomNo, LastCheckInTime from T_Room where RoomNo in ('null', 'empty')"
                         " order by RoomNo"),
              (std::vector<Row>{{"empty", "2009-03-05 08:00:00"}, {"null", "2009-03-05 08:00:00"}}));
    EXPECT_EQ(store.GetLastCheckInTime("empty"), Time("2009-03-05 08:00:00"));
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"新建房间null", "新建房间empty"}));
}

TEST_P(StoreTest, FailingStatementsAreLoggedAndSwallowed)
{
    Raw->Exec("drop table T_Room; drop table T_IssueCardRecord");
    TDoorlockRecordManager store(Log);
    Open(store);
    EXPECT_EQ(store.GetLastCheckInTime("0101"), 0);
    EXPECT_EQ(store.State(), TRecordState::Open) << "a failed read loses no record";
    store.SetLastCheckInTime("0102", Time("2009-03-01 12:00:00")); // a failed update adds no room
    EXPECT_EQ(store.State(), TRecordState::WriteFailed);
    store.AddRoom("0103", Time("2009-03-01 12:00:00"));
    AddRecord(store, "0104");

    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 4u);
    const std::string expected[] = {
        "无法读取房间0101的入住时间: ",
        "无法更新房间0102的入住时间: ",
        "无法新建房间0103: ",
        "无法保存房间0104的发卡记录: ",
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].rfind(expected[i], 0), 0u) << lines[i];
        EXPECT_NE(lines[i].find(Sql("no such table", "does not exist")), std::string::npos) << lines[i];
        // The server's message runs over lines ("LINE 1: ..."); the entry may not.
        EXPECT_EQ(lines[i].find_first_of("\r\n"), std::string::npos) << lines[i];
    }
}

TEST_P(StoreTest, RecordsAndTimesRoundTripToTheSecondFromAnotherThread)
{
    TDoorlockRecordManager store(Log);
    Open(store); // opened here, used from a worker as the request threads do
    const TDateTime shifted = ShiftMinutes(Time("2009-03-01 13:30:00"), -30); // 12:59:59.9999998
    const TDateTime withMilliseconds = Time("2009-03-01 14:00:05") + 0.4 / 86400;
    std::thread worker([&] {
        store.SetLastCheckInTime("010215", shifted);
        store.AddIssueCardRecord("R-77", "-1234567890123", "010215", 1, shifted, Time("2009-03-01 13:30:00"),
                                 Time("2009-03-02 13:00:00"), true, "李四", withMilliseconds);
        store.AddIssueCardRecord("R-78", "0", "010216", 1, 0, 0, 0, false, "", 0);
    });
    worker.join();

    EXPECT_EQ(store.GetLastCheckInTime("010215"), Time("2009-03-01 13:00:00"));
    RawDatabase& raw = *Raw;
    EXPECT_EQ(raw.Query("select LastCheckInTime from T_Room"), std::vector<Row>{{"2009-03-01 13:00:00"}});
    EXPECT_EQ(raw.Query("select RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime,"
                        " CheckOutTime, cast(IsCopy as integer), GuestName, OpratingTime from T_IssueCardRecord order by Id"),
              (std::vector<Row>{{"R-77", "-1234567890123", "010215", "1", "2009-03-01 13:00:00",
                                 "2009-03-01 13:30:00", "2009-03-02 13:00:00", "1", "李四", "2009-03-01 14:00:05"},
                                {"R-78", "0", "010216", "1", "1899-12-30 00:00:00", "1899-12-30 00:00:00",
                                 "1899-12-30 00:00:00", "0", "", "1899-12-30 00:00:00"}}));
    EXPECT_EQ(LogLines(), std::vector<std::string>{"新建房间010215"});
}

TEST_P(StoreTest, SqlMetacharactersAndHugeTextsAreStoredLiterally)
{
    const std::string texts[] = {
        "'); drop table T_Room; --",
        "\" or 1=1 --",
        ":RoomNo",
        "?1 $x @y",
        "100%_\\",
        "新建房间\r\n\t",
        std::string(1 << 20, '\''),
    };
    TDoorlockRecordManager store(Log);
    Open(store);
    // The server's indexes take keys of up to about 2700 bytes: a megabyte goes into the free texts.
    auto keyed = [this](const std::string& text) { return GetParam() == Engine::Sqlite || text.size() < 1000; };
    std::vector<std::string> expectedRooms;
    std::vector<Row> expectedRecords;
    for (const std::string& text : texts) {
        const std::string key = keyed(text) ? text : "huge";
        store.SetLastCheckInTime(key, Time("2009-03-01 13:00:00"));
        EXPECT_EQ(store.GetLastCheckInTime(key), Time("2009-03-01 13:00:00"));
        store.AddIssueCardRecord(key, text, key, 1, 0, 0, 0, false, text, 0);
        expectedRooms.push_back(key);
        expectedRecords.push_back({key, text, key, text});
    }

    std::vector<std::string> rooms;
    for (const Row& row : Raw->Query("select RoomNo from T_Room"))
        rooms.push_back(row[0]);
    std::sort(rooms.begin(), rooms.end());
    std::sort(expectedRooms.begin(), expectedRooms.end());
    EXPECT_EQ(rooms, expectedRooms);
    EXPECT_EQ(Raw->Query("select RegisterId, CardNo, RoomNo, GuestName from T_IssueCardRecord order by Id"),
              expectedRecords);
    for (const std::string& line : LogLines())
        EXPECT_EQ(line.rfind("新建房间", 0), 0u) << line; // no failure logged
}

TEST_F(RecordManagerTest, LockedDatabaseWaitsABoundedTimeThenLogsAndRecovers)
{
    TDoorlockRecordManager store(Log);
    store.OpenDatabase(DbFile);
    store.AddRoom("0101", Time("2009-03-01 12:00:00"));
    SqliteFile other(DbFile);

    // A reader in another connection does not hold up a write.
    other.Exec("begin; select count(*) from T_Room");
    AddRecord(store, "0101");
    other.Exec("commit");
    EXPECT_EQ(LogLines().size(), 1u);

    other.Exec("begin immediate; insert into T_Room values ('0102', NULL)");
    const auto start = std::chrono::steady_clock::now();
    AddRecord(store, "0101");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500)); // it waited
    store.SetLastCheckInTime("0103", Time("2009-03-01 12:00:00")); // a failed update adds no room
    EXPECT_EQ(store.GetLastCheckInTime("0101"), Time("2009-03-01 12:00:00")); // reading goes on
    auto lines = LogLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].rfind("无法保存房间0101的发卡记录: ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("无法更新房间0103的入住时间: ", 0), 0u) << lines[2];
    for (size_t i = 1; i < 3; ++i)
        EXPECT_NE(lines[i].find("database is locked"), std::string::npos) << lines[i];

    EXPECT_EQ(store.State(), TRecordState::WriteFailed);
    other.Exec("rollback");
    AddRecord(store, "0101");
    EXPECT_EQ(store.State(), TRecordState::Open);
    EXPECT_EQ(LogLines().size(), 3u);
    EXPECT_EQ(other.Scalar("select count(*) from T_IssueCardRecord"), "2");
}

TEST_F(RecordManagerTest, CommitBlockedByAReaderIsRolledBackSoTheNextRequestIsStored)
{
    // In a rollback-journal file a COMMIT waits for every reader to go, for the busy time only. The
    // reader, there before the store opens, also keeps the store from switching the file to WAL.
    SqliteFile other(DbFile);
    other.Exec("pragma journal_mode=delete");
    other.Exec("begin; select count(*) from T_Room");
    TDoorlockRecordManager store(Log);
    store.OpenDatabase(DbFile);
    {
        const TRecordWrites writes(store);
        store.SetLastCheckInTime("0101", Time("2009-03-01 12:00:00"));
        AddRecord(store, "0101");
    }
    // Nothing waits for a sync: each commit of such a file is synced before it returns.
    std::thread::id answeredOn;
    store.WhenDurable([&answeredOn] { answeredOn = std::this_thread::get_id(); });
    EXPECT_EQ(answeredOn, std::this_thread::get_id());
    // The rollback after the failed commit succeeds, and is no stored write.
    EXPECT_EQ(store.State(), TRecordState::WriteFailed);
    other.Exec("commit");

    {
        const TRecordWrites writes(store);
        store.SetLastCheckInTime("0102", Time("2009-03-01 12:00:00"));
        AddRecord(store, "0102");
    }
    EXPECT_EQ(other.Query("select RoomNo from T_Room"), std::vector<Row>{{"0102"}});
    EXPECT_EQ(other.Query("select RoomNo from T_IssueCardRecord"), std::vector<Row>{{"0102"}});
    EXPECT_EQ(store.State(), TRecordState::Open);
    // The lost room 0101 is never claimed as new.
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("无法将数据库 " + DbFile + " 切换到预写日志模式: ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("数据库 " + DbFile + " 提交失败（未保存：房间0101的入住时间、房间0101的发卡记录）: ", 0), 0u) << lines[1];
    for (size_t i = 0; i < 2; ++i)
        EXPECT_NE(lines[i].find("database is locked"), std::string::npos) << lines[i];
    EXPECT_EQ(lines[2], "新建房间0102");
}

TEST_P(StoreTest, WriteIsReadBackAtOnceAndWhatWaitsForItRunsOnceItIsDurable)
{
    // A new card for a room, then a copy card for it: the copy reads the new time while the new
    // card's sync still runs, and each answer waits for its own sync. A server's commit is durable
    // when it returns.
    Journal journal;
    SyncGate gate(journal, 0);
    TDoorlockRecordManager store(Log, gate.Function());
    const auto openAtEnd = gate.OpenAtEnd();
    Open(store);
    const bool synced = GetParam() == Engine::Sqlite;
    using Entries = std::vector<std::string>;

    {
        const TRecordWrites writes(store);
        store.SetLastCheckInTime("0101", Time("2009-03-01 13:30:00"));
        AddRecord(store, "0101");
    }
    store.WhenDurable([&] { journal.Add("new card answered"); });
    EXPECT_EQ(journal.Entries(), synced ? Entries{} : Entries{"new card answered"});
    if (synced) {
        EXPECT_TRUE(gate.WaitForStarted(1));
    }

    EXPECT_EQ(store.GetLastCheckInTime("0101"), Time("2009-03-01 13:30:00"));
    {
        const TRecordWrites writes(store);
        store.AddIssueCardRecord("R2", "124", "0101", 1, Time("2009-03-01 13:30:00"), Time("2009-03-01 15:00:00"),
                                 Time("2009-03-02 13:00:00"), true, "张三", Time("2009-03-01 15:00:05"));
    }
    store.WhenDurable([&] { journal.Add("copy card answered"); });
    gate.Allow(2);

    const Entries expected = synced ? Entries{"synced Client.db-wal", "new card answered", "synced Client.db-wal",
                                              "copy card answered"}
                                    : Entries{"new card answered", "copy card answered"};
    EXPECT_TRUE(journal.WaitFor(expected.size()));
    EXPECT_EQ(journal.Entries(), expected);
    EXPECT_EQ(Raw->Scalar("select count(*) from T_IssueCardRecord"), "2");
    EXPECT_EQ(LogLines(), std::vector<std::string>{"新建房间0101"});
}

TEST_F(RecordManagerTest, CommitsMadeWhileASyncRunsAreMadeDurableTogetherByTheNextOne)
{
    Journal journal;
    SyncGate gate(journal, 0);
    TDoorlockRecordManager store(Log, gate.Function());
    const auto openAtEnd = gate.OpenAtEnd();
    store.OpenDatabase(DbFile);

    store.AddRoom("0100", Time("2009-03-01 12:00:00"));
    store.WhenDurable([&] { journal.Add("0100"); });
    EXPECT_TRUE(gate.WaitForStarted(1));
    // Three requests and a write of its own come while that sync runs.
    for (const std::string room : {"0101", "0102", "0103"}) {
        {
            const TRecordWrites writes(store);
            store.SetLastCheckInTime(room, Time("2009-03-01 13:30:00"));
            AddRecord(store, room);
        }
        store.WhenDurable([&journal, room] { journal.Add(room); });
    }
    AddRecord(store, "0104");
    store.WhenDurable([&] { journal.Add("0104"); });

    gate.Allow(1);
    EXPECT_TRUE(journal.WaitFor(2));
    EXPECT_TRUE(gate.WaitForStarted(2));
    EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"synced Client.db-wal", "0100"}));
    gate.Allow(2);
    EXPECT_TRUE(journal.WaitFor(7));
    EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"synced Client.db-wal", "0100", "synced Client.db-wal",
                                                           "0101", "0102", "0103", "0104"}));
    EXPECT_EQ(gate.Started(), 2);
    SqliteFile other(DbFile);
    EXPECT_EQ(other.Scalar("select count(*) from T_Room"), "4");
    EXPECT_EQ(other.Scalar("select count(*) from T_IssueCardRecord"), "4");
}

TEST_F(RecordManagerTest, WhatWaitsRunsAtOnceWhenNoWriteAwaitsASync)
{
    SqliteFile(DbFile).Exec("create trigger Refuse before insert on T_IssueCardRecord when new.RoomNo = 'refused'"
                            " begin select raise(abort, 'refused'); end");
    struct Case {
        const char* name;
        std::function<void(TDoorlockRecordManager&, Journal&)> before;
        int syncs;
    };
    const Case cases[] = {
        {"nothing written", [](TDoorlockRecordManager&, Journal&) {}, 0},
        {"a read", [](TDoorlockRecordManager& store, Journal&) { store.GetLastCheckInTime("0101"); }, 0},
        {"a failed write", [this](TDoorlockRecordManager& store, Journal&) { AddRecord(store, "refused"); }, 0},
        {"held writes that all failed",
         [this](TDoorlockRecordManager& store, Journal&) {
             const TRecordWrites writes(store);
             AddRecord(store, "refused");
         },
         0},
        {"a write already durable",
         [](TDoorlockRecordManager& store, Journal& journal) {
             store.AddRoom("0101", Time("2009-03-01 12:00:00"));
             store.WhenDurable([&journal] { journal.Add("durable"); });
             EXPECT_TRUE(journal.WaitFor(2));
             // The sync thread ends its round a moment after its last action; an action that
             // comes meanwhile still queues behind it. Probes until one runs at once.
             for (bool atOnce = false; !atOnce;) {
                 auto ran = std::make_shared<std::promise<std::thread::id>>();
                 std::future<std::thread::id> on = ran->get_future();
                 store.WhenDurable([ran] { ran->set_value(std::this_thread::get_id()); });
                 atOnce = on.get() == std::this_thread::get_id();
             }
         },
         1},
        {"a database that did not open",
         [this](TDoorlockRecordManager& store, Journal&) {
             store.OpenDatabase(Dir.File("missing.db"));
             store.AddRoom("0102", Time("2009-03-01 12:00:00"));
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Journal journal;
        SyncGate gate(journal, std::numeric_limits<int>::max());
        std::atomic<std::thread::id> ranOn;
        {
            TDoorlockRecordManager store(Log, gate.Function());
            store.OpenDatabase(DbFile);
            c.before(store, journal);
            store.WhenDurable([&ranOn] { ranOn = std::this_thread::get_id(); });
        }
        EXPECT_EQ(ranOn.load(), std::this_thread::get_id());
        EXPECT_EQ(gate.Started(), c.syncs);
    }
}

// Once a sync has failed, nothing waiting for one may run as if it were durable: the owner is told
// (by default the log), and the answers are let go unsent.
TEST_F(RecordManagerTest, FailedSyncIsToldAndWhatWaitedForItNeverRuns)
{
    for (const bool ownHandler : {true, false}) {
        SCOPED_TRACE(ownHandler ? "own handler" : "default");
        std::filesystem::remove(Log->FileName());
        Journal journal;
        SyncGate gate(journal, std::numeric_limits<int>::max());
        gate.Fail(1, EIO);
        std::promise<std::string> told;
        auto answer = std::make_shared<int>();
        const std::weak_ptr<int> unsent = answer;
        {
            TDoorlockRecordManager::TSyncFailure handler;
            if (ownHandler)
                handler = [&told](const std::string& reason) { told.set_value(reason); };
            TDoorlockRecordManager store(Log, gate.Function(), handler);
            store.OpenDatabase(DbFile);
            AddRecord(store, "0101");
            store.WhenDurable([&journal, answer] { journal.Add("0101 answered"); });
            answer.reset();
            EXPECT_TRUE(journal.WaitFor(1));
            AddRecord(store, "0102");
            store.WhenDurable([&journal] { journal.Add("0102 answered"); });
        }
        EXPECT_EQ(journal.Entries(), std::vector<std::string>{"failed"});
        EXPECT_EQ(gate.Started(), 1);
        EXPECT_TRUE(unsent.expired());

        const std::string reason = ownHandler ? told.get_future().get() : LogLines().at(0);
        EXPECT_EQ(reason.rfind("无法同步数据库 " + DbFile + ": fdatasync ", 0), 0u) << reason;
        EXPECT_NE(reason.find("Client.db-wal: " + std::string(std::strerror(EIO))), std::string::npos) << reason;
        EXPECT_EQ(LogLines().size(), ownHandler ? 0u : 1u);
    }
}

TEST_F(RecordManagerTest, EndingOrReopeningTheStoreSyncsWhatIsLeftThenRunsWhatWaits)
{
    for (const bool reopen : {false, true}) {
        SCOPED_TRACE(reopen ? "reopened" : "ended");
        Journal journal;
        SyncGate gate(journal, 0);
        auto store = std::make_unique<TDoorlockRecordManager>(Log, gate.Function());
        const auto openAtEnd = gate.OpenAtEnd();
        store->OpenDatabase(DbFile);

        AddRecord(*store, "0101");
        store->WhenDurable([&] { journal.Add("0101 answered"); });
        EXPECT_TRUE(gate.WaitForStarted(1));
        AddRecord(*store, "0102"); // left for the last sync
        store->WhenDurable([&] { journal.Add("0102 answered"); });
        std::thread ending([&] {
            if (reopen)
                store->OpenDatabase(DbFile);
            else
                store.reset();
        });
        gate.Allow(2);
        ending.join();
        EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"synced Client.db-wal", "0101 answered",
                                                               "synced Client.db-wal", "0102 answered"}));
        if (reopen) {
            // The reopened file's commits are synced as before.
            AddRecord(*store, "0103");
            store->WhenDurable([&] { journal.Add("0103 answered"); });
            gate.Allow(3);
            EXPECT_TRUE(journal.WaitFor(6));
            EXPECT_EQ(journal.Entries().back(), "0103 answered");
        }
    }
    EXPECT_EQ(SqliteFile(DbFile).Scalar("select count(*) from T_IssueCardRecord"), "5");
    EXPECT_FALSE(Dir.Exists("test.LOG"));
}

TEST_F(RecordManagerTest, DatabaseSettingIsReadFromItsOwnSection)
{
    struct Case {
        const char* ini;
        const char* connect;
        int32_t timeout;
    };
    const Case cases[] = {
        {"", "", 5},
        {"[Database]\r\nConnect=\r\n", "", 5},
        {"[database]\r\nconnect=postgresql://host=db dbname=lockgate\r\nTimeoutSeconds=9\r\n",
         "postgresql://host=db dbname=lockgate", 9},
        {"[Database]\r\nTimeoutSeconds=0\r\n", "", 2}, // nothing may wait for ever
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        Dir.Write("Option.ini", c.ini);
        const TDatabaseSetting setting = TDatabaseSetting::Read(Dir.File("Option.ini"));
        EXPECT_EQ(setting.Connect, c.connect);
        EXPECT_EQ(setting.TimeoutSeconds, c.timeout);
    }
}

TEST_F(RecordManagerTest, ConnectIsShownWithEveryPasswordMasked)
{
    struct Case {
        const char* connect;
        const char* shown;
    };
    const Case cases[] = {
        {"postgresql://host=db dbname=lockgate user=desk1 passfile=/etc/lockgate/pgpass",
         "postgresql://host=db dbname=lockgate user=desk1 passfile=/etc/lockgate/pgpass"},
        {"postgresql://host=db password=Geheim-17 dbname=lockgate", "postgresql://host=db password=*** dbname=lockgate"},
        {"postgresql://host=db sslpassword='Geheim 17' sslmode=require",
         "postgresql://host=db sslpassword=*** sslmode=require"},
        {"postgresql://host=db password = Geheim-17", "postgresql://host=db password = ***"},
        {"postgresql://host=db password= Geheim-17", "postgresql://host=db password= ***"},
        {"postgresql://host=db password='Ge\\'heim 17' user=desk1", "postgresql://host=db password=*** user=desk1"},
        {"postgresql://host=db password=Ge\\ heim-17 user=desk1", "postgresql://host=db password=*** user=desk1"},
        {"postgresql://host=db password='Geheim-17", "postgresql://host=db password=***"},
        {"postgresql://host=db PassWord=Geheim-17", "postgresql://host=db PassWord=***"},
        {"postgresql://host=db junk password=Geheim-17", "postgresql://host=db junk password=***"},
        // A dbname that is a connection string of its own, quoted or with escaped blanks.
        {"postgresql://dbname='host=db password=Geheim-17'", "postgresql://dbname='host=db password=***'"},
        {"postgresql://dbname=host=db\\ password=Geheim-17", "postgresql://dbname='host=db password=***'"},
        {"postgresql://dbname='postgresql://desk1:Geheim-17@db/lockgate'",
         "postgresql://dbname='postgresql://desk1:***@db/lockgate'"},
        // URIs: the user information's password, also one with '@' in it, and password parameters.
        {"postgresql://desk1:Geheim-17@db/lockgate", "postgresql://desk1:***@db/lockgate"},
        {"postgresql://desk1:Ge@heim:17@db:5432/lockgate?sslpassword=Geheim-18&sslmode=require&p%61ssword=Geheim-19#x",
         "postgresql://desk1:***@db:5432/lockgate?sslpassword=***&sslmode=require&p%61ssword=***#x"},
        {"postgresql://desk1@db/lockgate?application_name=desk", "postgresql://desk1@db/lockgate?application_name=desk"},
        {"postgresql://db/lockgate?user=desk1 password=Geheim-17", "postgresql://db/lockgate?user=desk1 password=***"},
        {"host=db password=Geheim-17", "host=db password=***"},
        {"mysql://db=lockgate password=Geheim-17", "mysql://db=lockgate password=***"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connect);
        EXPECT_EQ(ShownConnect(c.connect), c.shown);
    }
}

TEST_F(RecordManagerTest, ConnectIsRefusedWhenItHoldsAPasswordAndLoggedMasked)
{
    struct Case {
        const char* connect;
        const char* shown;
        const char* reason;
    };
    const Case cases[] = {
        {"postgresql://host=db dbname=lockgate user=desk1 password=Geheim-17",
         "postgresql://host=db dbname=lockgate user=desk1 password=***", "含有密码"},
        {"postgresql://dbname='postgresql://desk1:Geheim-17@db/lockgate'",
         "postgresql://dbname='postgresql://desk1:***@db/lockgate'", "含有密码"},
        {"postgresql://desk1:Geheim-17@db/lockgate", "postgresql://desk1:***@db/lockgate", "不是有效的连接串"},
        {"postgresql://host=db password='Geheim-17", "postgresql://host=db password=***", "不是有效的连接串"},
        {"mysql://db=lockgate password=Geheim-17", "mysql://db=lockgate password=***", "只支持 postgresql://"},
        // Taken (it opens an encrypted client key), and shown masked: here no server answers.
        {"postgresql://host=127.0.0.1 port=1 dbname=lockgate sslpassword=Geheim-17",
         "postgresql://host=127.0.0.1 port=1 dbname=lockgate sslpassword=***", "Connection refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connect);
        std::filesystem::remove(Log->FileName());
        const TDatabaseSetting setting{c.connect, 2};
        TDoorlockRecordManager store(Log);
        store.OpenDatabase(Dir.File("unused.db"), setting);
        store.AddRoom("0101", Time("2009-03-01 12:00:00"));
        const auto lines = LogLines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].rfind("无法打开数据库 " + std::string(c.shown) + ": ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];
        EXPECT_EQ(lines[1].rfind("无法新建房间0101: ", 0), 0u) << lines[1];
        EXPECT_EQ(Dir.Read("test.LOG").find("Geheim"), std::string::npos);
        try {
            CreateDatabase(Dir.File("unused.db"), setting);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Cannot create database " + std::string(c.shown) + ": ", 0), 0u)
                << e.what();
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
    EXPECT_FALSE(Dir.Exists("unused.db"));
}

// A database of its own on the test cluster, with both tables.
class ServerStoreTest : public RecordManagerTest {
protected:
    void SetUp() override
    {
        if (!TestPostgres::Server())
            GTEST_SKIP() << TestPostgres::SkipReason;
        Db.emplace();
        Setting.Connect = Db->Connect();
        CreateDatabase("", Setting);
    }

    std::optional<PostgresDatabase> Db;
    TDatabaseSetting Setting;
};

TEST_F(ServerStoreTest, TablesHaveTheServersTypesAndAreNeverMadeTwice)
{
    EXPECT_EQ(Db->Query("select table_name, column_name, data_type from information_schema.columns"
                        " where table_schema = current_schema() and column_name in ('roomno', 'lastcheckintime',"
                        " 'iscopy', 'opratingtime') order by 1, 2"),
              (std::vector<Row>{{"t_issuecardrecord", "iscopy", "boolean"},
                                {"t_issuecardrecord", "lastcheckintime", "timestamp without time zone"},
                                {"t_issuecardrecord", "opratingtime", "timestamp without time zone"},
                                {"t_issuecardrecord", "roomno", "text"},
                                {"t_room", "lastcheckintime", "timestamp without time zone"},
                                {"t_room", "roomno", "text"}}));

    Db->Exec("insert into T_Room values ('0101', '2009-03-01 12:00:00')");
    for (const char* change : {"", "drop table T_IssueCardRecord"}) {
        SCOPED_TRACE(change);
        if (*change != '\0')
            Db->Exec(change);
        try {
            CreateDatabase("", Setting);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("the tables already exist and were left as they are"),
                      std::string::npos)
                << e.what();
        }
        EXPECT_EQ(Db->Query("select RoomNo, LastCheckInTime from T_Room"),
                  (std::vector<Row>{{"0101", "2009-03-01 12:00:00"}}));
    }
}

TEST_F(ServerStoreTest, TwoDesksRacingForRoomsLeaveOneRowEachWithOneOfTheirTimes)
{
    const TDateTime times[] = {Time("2009-03-01 12:00:00"), Time("2009-03-01 12:00:07")};
    constexpr int Rooms = 40;
    std::atomic<int> ready{0};
    std::atomic<bool> writing{true};
    std::vector<std::string> logs;
    std::vector<std::thread> desks;
    for (const TDateTime time : times) {
        logs.push_back(Dir.File("desk" + std::to_string(logs.size()) + ".LOG"));
        desks.emplace_back([&, time, log = logs.back()] {
            TDoorlockRecordManager store(std::make_shared<TLogFile>(log));
            store.OpenDatabase("", Setting);
            ++ready;
            while (ready < 3) {
            }
            for (int room = 0; room < Rooms; ++room) {
                const TRecordWrites writes(store);
                store.SetLastCheckInTime(std::to_string(room), time);
            }
        });
    }
    // A copy card meanwhile reads a room's time whole, or none.
    std::vector<TDateTime> seen;
    std::thread reader([&] {
        TDoorlockRecordManager store(Log);
        store.OpenDatabase("", Setting);
        ++ready;
        while (writing)
            for (int room = 0; room < Rooms; ++room)
                seen.push_back(store.GetLastCheckInTime(std::to_string(room)));
    });
    for (std::thread& desk : desks)
        desk.join();
    writing = false;
    reader.join();

    EXPECT_EQ(Db->Scalar("select count(*) from T_Room"), std::to_string(Rooms));
    EXPECT_EQ(Db->Scalar("select count(distinct RoomNo) from T_Room"), std::to_string(Rooms));
    EXPECT_EQ(Db->Scalar("select count(*) from T_Room where LastCheckInTime in ('2009-03-01 12:00:00',"
                         " '2009-03-01 12:00:07')"),
              std::to_string(Rooms));
    for (const TDateTime time : seen)
        EXPECT_TRUE(time == 0 || time == times[0] || time == times[1]) << FormatDateTime(time);
    EXPECT_FALSE(Dir.Exists("test.LOG")); // the reader failed nowhere
    for (const std::string& log : logs)
        for (const std::string& line : LogFileMessages(log))
            EXPECT_EQ(line.rfind("新建房间", 0), 0u) << line; // no failure
}

TEST_F(ServerStoreTest, SessionEndedInsideHeldWritesFailsTheCommitAndTheNextOperationConnectsAgain)
{
    struct Case {
        const char* name;
        bool afterFirstWrite;
        std::vector<std::string> lines; // a line ending in ": " is a prefix
    };
    const std::string failedCommit = "数据库 " + Setting.Connect + " 提交失败";
    const Case cases[] = {
        {"after the first write", true,
         {"无法保存房间0101的发卡记录: ", failedCommit + "（未保存：房间0101的入住时间）: 与数据库的连接已断开"}},
        {"before the first write", false,
         {"无法更新房间0101的入住时间: ", "无法保存房间0101的发卡记录: 与数据库的连接已断开",
          failedCommit + ": 与数据库的连接已断开"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(Log->FileName());
        TDoorlockRecordManager store(Log);
        store.OpenDatabase("", Setting);
        auto endStoreSession = [this] {
            Db->Exec("select pg_terminate_backend(pid, 10000) from pg_stat_activity"
                     " where datname = current_database() and pid <> pg_backend_pid()");
        };
        {
            const TRecordWrites writes(store);
            if (!c.afterFirstWrite)
                endStoreSession();
            store.SetLastCheckInTime("0101", Time("2009-03-01 13:30:00")); // a new room
            if (c.afterFirstWrite)
                endStoreSession();
            AddRecord(store, "0101");
        }
        EXPECT_EQ(Db->Scalar("select count(*) from T_Room"), "0");
        EXPECT_EQ(Db->Scalar("select count(*) from T_IssueCardRecord"), "0");
        const auto lines = LogLines();
        ASSERT_EQ(lines.size(), c.lines.size());
        for (size_t i = 0; i < lines.size(); ++i)
            if (c.lines[i].ends_with(": "))
                EXPECT_EQ(lines[i].rfind(c.lines[i], 0), 0u) << lines[i];
            else
                EXPECT_EQ(lines[i], c.lines[i]);

        store.AddRoom("0102", Time("2009-03-01 14:00:00"));
        EXPECT_EQ(Db->Query("select RoomNo from T_Room"), std::vector<Row>{{"0102"}});
        EXPECT_EQ(LogLines().back(), "新建房间0102");
        Db->Exec("delete from T_Room");
    }
}

TEST_F(ServerStoreTest, HungServerFailsEachOperationWithinAboutTheTimeout)
{
    Setting.TimeoutSeconds = 2;
    const auto timeout = std::chrono::seconds(Setting.TimeoutSeconds);
    auto took = [](const std::function<void()>& operation) {
        const auto start = std::chrono::steady_clock::now();
        operation();
        return std::chrono::steady_clock::now() - start;
    };
    TDoorlockRecordManager store(Log);
    store.OpenDatabase("", Setting);
    const std::vector<pid_t> backend = Db->OtherBackends();
    ASSERT_EQ(backend.size(), 1u);

    std::optional<FrozenProcesses> frozen;
    // The store's server process stops while a request's writes wait for their commit.
    EXPECT_LT(took([&] {
                  const TRecordWrites writes(store);
                  store.SetLastCheckInTime("0101", Time("2009-03-01 13:30:00"));
                  AddRecord(store, "0101");
                  frozen.emplace(backend, std::chrono::seconds(30));
              }),
              3 * timeout);
    // The next operations fail at once while the server has just left one unanswered.
    EXPECT_LT(took([&] { EXPECT_EQ(store.GetLastCheckInTime("0101"), 0); }), timeout);
    std::this_thread::sleep_for(timeout);
    // Then a new session; its write waits for the room the stopped one holds, as long.
    EXPECT_LT(took([&] { store.AddRoom("0101", Time("2009-03-01 14:00:00")); }), 3 * timeout);
    frozen.reset();
    store.AddRoom("0102", Time("2009-03-01 14:00:00"));

    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 4u);
    // The server may still commit once it goes on: no room is claimed as new.
    EXPECT_EQ(lines[0], "数据库 " + Setting.Connect
                            + " 未确认提交（可能未保存：房间0101的入住时间、房间0101的发卡记录）:"
                              " 数据库服务器在 2 秒内没有应答");
    EXPECT_EQ(lines[1], "无法读取房间0101的入住时间: 数据库服务器刚才没有应答，暂不连接");
    EXPECT_EQ(lines[2].rfind("无法新建房间0101: ", 0), 0u) << lines[2];
    EXPECT_NE(lines[2].find("statement timeout"), std::string::npos) << lines[2];
    EXPECT_EQ(lines[3], "新建房间0102");
}

} // namespace
