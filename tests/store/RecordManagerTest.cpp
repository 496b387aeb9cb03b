#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>


#include "base/DateTime.h"
#include "base/Log.h"
#include "store/DoorlockRecordManager.h"
#include "store/LogFile.h"
#include "support/LogText.h"
#include "support/SqliteFile.h"
#include "support/TempDir.h"

namespace {

using Row = SqliteFile::Row;

TDateTime Time(const char* text)
{
    return *ParseDateTime(text);
}

// Writes each line down a pipe: how a child process tells the test what it logged.
class PipeLog : public TLog {
public:
    explicit PipeLog(int fd) : Fd_(fd) {}
    void WriteLine(std::string_view message) override
    {
        const std::string line = std::string(message) + "\n";
        if (::write(Fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            _exit(2);
    }

private:
    const int Fd_;
};

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    for (size_t pos = 0, end; (end = text.find('\n', pos)) != std::string::npos; pos = end + 1)
        lines.push_back(text.substr(pos, end - pos));
    return lines;
}

class RecordManagerTest : public ::testing::Test {
protected:
    void SetUp() override { CreateDatabase(DbFile); }

    // The log's messages, without their time stamps.
    std::vector<std::string> LogLines() const { return LogFileMessages(Log->FileName()); }

    void AddRecord(TDoorlockRecordManager& store, const std::string& roomNo)
    {
        store.AddIssueCardRecord("R1", "123", roomNo, 1, Time("2009-03-01 13:30:00"),
                                 Time("2009-03-01 13:30:00"), Time("2009-03-02 13:00:00"), false, "张三",
                                 Time("2009-03-01 14:00:05"));
    }

    TempDir Dir;
    const std::string DbFile = Dir.File("Client.db");
    const std::shared_ptr<TLogFile> Log = std::make_shared<TLogFile>(Dir.File("test.LOG"));
};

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
    const std::string folder = Dir.File("a b\"c'd#e?f=g%41h 数据");
    std::filesystem::create_directory(folder);
    const std::string file = folder + "/Client.db";
    CreateDatabase(file);
    TDoorlockRecordManager store(Log);
    store.OpenDatabase(file);
    store.AddRoom("0101", Time("2009-03-01 12:00:00"));
    EXPECT_EQ(SqliteFile(file).Scalar("select RoomNo from T_Room"), "0101");
    EXPECT_EQ(LogLines(), std::vector<std::string>{"新建房间0101"});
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
        EXPECT_EQ(lines[0].rfind("Cannot open database " + file + ": ", 0), 0u) << lines[0];

        EXPECT_EQ(store.GetLastCheckInTime("0101"), 0);
        store.SetLastCheckInTime("0101", Time("2009-03-01 12:00:00"));
        store.AddRoom("0102", Time("2009-03-01 12:00:00"));
        AddRecord(store, "0103");
        lines = LogLines();
        ASSERT_EQ(lines.size(), 5u);
        for (size_t i = 1; i < lines.size(); ++i)
            EXPECT_NE(lines[i].find("database " + file + " is not open"), std::string::npos) << lines[i];
    }
    EXPECT_FALSE(Dir.Exists("missing.db")); // never created
}

TEST_F(RecordManagerTest, SetAddsAnUnknownRoomAndUpdatesAKnownOneSilently)
{
    TDoorlockRecordManager store(Log);
    store.OpenDatabase(DbFile);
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
    EXPECT_EQ(SqliteFile(DbFile).Query("select RoomNo, LastCheckInTime from T_Room"),
              (std::vector<Row>{{"010215", "2009-03-06 08:00:00"}}));
}

TEST_F(RecordManagerTest, HeldWritesReachTheFileTogetherWhenTheScopeEnds)
{
    TDoorlockRecordManager store(Log);
    store.OpenDatabase(DbFile);
    SqliteFile other(DbFile);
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
    other.Exec("create trigger Refuse before insert on T_IssueCardRecord when new.RoomNo = '0102'"
               " begin select raise(abort, 'refused'); end");
    {
        const TRecordWrites writes(store);
        store.SetLastCheckInTime("0102", Time("2009-03-06 08:00:00"));
        AddRecord(store, "0102");
    }
    EXPECT_EQ(other.Scalar("select count(*) from T_Room"), "2");
    EXPECT_EQ(other.Scalar("select count(*) from T_IssueCardRecord"), "1");
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].rfind("Cannot add the issue-card record of room 0102: ", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("refused"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2], "新建房间0102"); // after the failure: written once the commit stored the room
}

TEST_F(RecordManagerTest, MissingEmptyOrUnreadableStoredTimeGivesZeroAndAddingTheRoomSetsIt)
{
    SqliteFile(DbFile).Exec("insert into T_Room values ('null', NULL), ('empty', ''), ('text', 'soon'),"
                       " ('feb30', '2009-02-30 10:00:00'), ('number', 39873.5),"
                       " ('good', '2009-03-01 10:00:00')");
    TDoorlockRecordManager store(Log);
    store.OpenDatabase(DbFile);
    for (const char* room : {"null", "empty", "text", "feb30", "number", "unknown"})
        EXPECT_EQ(store.GetLastCheckInTime(room), 0) << room;
    EXPECT_EQ(store.GetLastCheckInTime("good"), Time("2009-03-01 10:00:00"));
    EXPECT_FALSE(Dir.Exists("test.LOG"));

    // A copy card for such a room adds it: the row written elsewhere gets the time.
    for (const char* room : {"null", "empty"})
        store.AddRoom(room, Time("2009-03-05 08:00:00"));
    EXPECT_EQ(SqliteFile(DbFile).Query("select RoomNo, LastCheckInTime from T_Room where RoomNo in ('null', 'empty')"
                                  " order by RoomNo"),
              (std::vector<Row>{{"empty", "2009-03-05 08:00:00"}, {"null", "2009-03-05 08:00:00"}}));
    EXPECT_EQ(store.GetLastCheckInTime("empty"), Time("2009-03-05 08:00:00"));
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"新建房间null", "新建房间empty"}));
}

TEST_F(RecordManagerTest, FailingStatementsAreLoggedAndSwallowed)
{
    SqliteFile(DbFile).Exec("drop table T_Room; drop table T_IssueCardRecord");
    TDoorlockRecordManager store(Log);
    store.OpenDatabase(DbFile);
    EXPECT_EQ(store.GetLastCheckInTime("0101"), 0);
    store.SetLastCheckInTime("0102", Time("2009-03-01 12:00:00")); // a failed update adds no room
    store.AddRoom("0103", Time("2009-03-01 12:00:00"));
    AddRecord(store, "0104");

    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 4u);
    const std::string expected[] = {
        "Cannot read the last check-in time of room 0101: ",
        "Cannot update the last check-in time of room 0102: ",
        "Cannot add room 0103: ",
        "Cannot add the issue-card record of room 0104: ",
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].rfind(expected[i], 0), 0u) << lines[i];
        EXPECT_NE(lines[i].find("no such table"), std::string::npos) << lines[i];
    }
}

TEST_F(RecordManagerTest, RecordsAndTimesRoundTripToTheSecondFromAnotherThread)
{
    TDoorlockRecordManager store(Log);
    store.OpenDatabase(DbFile); // opened here, used from a worker as the request threads do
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
    SqliteFile raw(DbFile);
    EXPECT_EQ(raw.Query("select LastCheckInTime from T_Room"), std::vector<Row>{{"2009-03-01 13:00:00"}});
    EXPECT_EQ(raw.Query("select RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime,"
                        " CheckOutTime, IsCopy, GuestName, OpratingTime from T_IssueCardRecord order by Id"),
              (std::vector<Row>{{"R-77", "-1234567890123", "010215", "1", "2009-03-01 13:00:00",
                                 "2009-03-01 13:30:00", "2009-03-02 13:00:00", "1", "李四", "2009-03-01 14:00:05"},
                                {"R-78", "0", "010216", "1", "1899-12-30 00:00:00", "1899-12-30 00:00:00",
                                 "1899-12-30 00:00:00", "0", "", "1899-12-30 00:00:00"}}));
    EXPECT_EQ(LogLines(), std::vector<std::string>{"新建房间010215"});
}

TEST_F(RecordManagerTest, SqlMetacharactersAndHugeTextsAreStoredLiterally)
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
    store.OpenDatabase(DbFile);
    for (const std::string& text : texts) {
        store.SetLastCheckInTime(text, Time("2009-03-01 13:00:00"));
        EXPECT_EQ(store.GetLastCheckInTime(text), Time("2009-03-01 13:00:00"));
        store.AddIssueCardRecord(text, text, text, 1, 0, 0, 0, false, text, 0);
    }

    SqliteFile raw(DbFile);
    const auto rooms = raw.Query("select RoomNo from T_Room order by rowid");
    const auto records = raw.Query("select RegisterId, CardNo, RoomNo, GuestName from T_IssueCardRecord order by Id");
    ASSERT_EQ(rooms.size(), std::size(texts));
    ASSERT_EQ(records.size(), std::size(texts));
    for (size_t i = 0; i < std::size(texts); ++i) {
        EXPECT_EQ(rooms[i][0], texts[i]);
        EXPECT_EQ(records[i], Row(4, texts[i]));
    }
    EXPECT_EQ(Dir.Read("test.LOG").find("Cannot"), std::string::npos); // no failure logged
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
    EXPECT_EQ(lines[1].rfind("Cannot add the issue-card record of room 0101: ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("Cannot update the last check-in time of room 0103: ", 0), 0u) << lines[2];
    for (size_t i = 1; i < 3; ++i)
        EXPECT_NE(lines[i].find("database is locked"), std::string::npos) << lines[i];

    other.Exec("rollback");
    AddRecord(store, "0101");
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
    other.Exec("commit");

    {
        const TRecordWrites writes(store);
        store.SetLastCheckInTime("0102", Time("2009-03-01 12:00:00"));
        AddRecord(store, "0102");
    }
    EXPECT_EQ(other.Query("select RoomNo from T_Room"), std::vector<Row>{{"0102"}});
    EXPECT_EQ(other.Query("select RoomNo from T_IssueCardRecord"), std::vector<Row>{{"0102"}});
    // The lost room 0101 is never claimed as new.
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("Cannot switch database " + DbFile + " to write-ahead logging: ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("Cannot commit to database " + DbFile + ": ", 0), 0u) << lines[1];
    for (size_t i = 0; i < 2; ++i)
        EXPECT_NE(lines[i].find("database is locked"), std::string::npos) << lines[i];
    EXPECT_EQ(lines[2], "新建房间0102");
}

TEST_F(RecordManagerTest, DatabaseThatCannotBeWrittenIsReadInItsOwnJournalMode)
{
    struct Case {
        const char* name;
        mode_t folderMode;
        mode_t fileMode;
    };
    const Case cases[] = {{"read-only file", 0777, 0444}, {"read-only folder", 0755, 0666}};
    ASSERT_EQ(::chmod(Dir.Path().c_str(), 0755), 0); // the child must get to the cases' folders
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = Dir.File(c.name);
        const std::string file = folder + "/Client.db";
        std::filesystem::create_directory(folder);
        CreateDatabase(file);
        SqliteFile(file).Exec("pragma journal_mode=delete; insert into T_Room values ('0101', '2009-03-01 10:00:00')");
        ASSERT_EQ(::chmod(file.c_str(), c.fileMode), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);

        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            const auto log = std::make_shared<PipeLog>(fds[1]);
            // Root may write whatever the permissions say: run as nobody.
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
                log->WriteLine("cannot leave root");
                _exit(1);
            }
            TDoorlockRecordManager store(log);
            store.OpenDatabase(file);
            log->WriteLine("read " + FormatDateTime(store.GetLastCheckInTime("0101")));
            store.SetLastCheckInTime("0101", Time("2009-03-05 08:00:00"));
            _exit(0);
        }
        ::close(fds[1]);
        std::string text;
        char buffer[512];
        for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, n);
        ::close(fds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;

        const auto lines = SplitLines(text);
        ASSERT_EQ(lines.size(), 3u) << text;
        EXPECT_EQ(lines[0].rfind("Cannot switch database " + file + " to write-ahead logging: ", 0), 0u) << lines[0];
        EXPECT_EQ(lines[1], "read 2009-03-01 10:00:00");
        EXPECT_EQ(lines[2].rfind("Cannot update the last check-in time of room 0101: ", 0), 0u) << lines[2];
        for (size_t i : {0, 2})
            EXPECT_NE(lines[i].find("readonly"), std::string::npos) << lines[i];
        EXPECT_FALSE(std::filesystem::exists(file + "-wal"));
        EXPECT_EQ(SqliteFile(file).Query("select LastCheckInTime from T_Room"), std::vector<Row>{{"2009-03-01 10:00:00"}});
    }
}

TEST_F(RecordManagerTest, RecordSurvivesTheProcessBeingKilledRightAfterAdding)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TDoorlockRecordManager store(Log);
        store.OpenDatabase(DbFile);
        AddRecord(store, "0101");
        raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    EXPECT_EQ(SqliteFile(DbFile).Query("select RoomNo, GuestName from T_IssueCardRecord"),
              (std::vector<Row>{{"0101", "张三"}}));
    EXPECT_FALSE(Dir.Exists("test.LOG")); // no failure logged
}

} // namespace
