#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "base/DateTime.h"
#include "base/Log.h"
#include "store/DoorlockRecordManager.h"
#include "store/LogFile.h"
#include "support/SqliteFile.h"
#include "support/TempDir.h"

namespace {

TDateTime Time(const char* text)
{
    return *ParseDateTime(text);
}

// Notes each entry, and whether it told of records lost.
class NotingLog : public TLog {
public:
    void WriteLine(std::string_view message) override { Entries.push_back("line: " + std::string(message)); }
    void WriteRecordLoss(std::string_view message) override { Entries.push_back("loss: " + std::string(message)); }
    std::vector<std::string> Entries;
};

void IssueCard(TDoorlockRecordManager& store, const std::string& roomNo)
{
    const TRecordWrites writes(store);
    store.SetLastCheckInTime(roomNo, Time("2009-03-01 13:30:00"));
    store.AddIssueCardRecord("R1", "123", roomNo, 1, Time("2009-03-01 13:30:00"), Time("2009-03-01 13:30:00"),
                             Time("2009-03-02 13:00:00"), false, "张三", Time("2009-03-01 14:00:05"));
}

// Every failure that leaves rows unstored is told apart from the others, so that a log that cannot
// be written still lets it be seen; a failed commit names the rooms whose rows it lost.
TEST(RecordLoss, FailuresThatLoseRowsAreToldAsSuch)
{
    struct Case {
        const char* name;
        std::function<void(TDoorlockRecordManager&, const std::string& file)> act;
        std::vector<std::string> entries; // prefixes
    };
    const Case cases[] = {
        {"missing database",
         [](TDoorlockRecordManager& store, const std::string& file) {
             store.OpenDatabase(file + ".missing");
             store.GetLastCheckInTime("0101");
             store.AddRoom("0101", Time("2009-03-01 12:00:00"));
         },
         {"loss: 无法打开数据库 ", "line: 无法读取房间0101的入住时间: 数据库 ", "loss: 无法新建房间0101: 数据库 "}},
        {"refused row",
         [](TDoorlockRecordManager& store, const std::string& file) {
             SqliteFile(file).Exec("create trigger Refuse before insert on T_IssueCardRecord"
                                   " begin select raise(abort, 'refused'); end");
             store.OpenDatabase(file);
             IssueCard(store, "0102");
         },
         {"loss: 无法保存房间0102的发卡记录: ", "line: 新建房间0102"}},
        {"commit blocked by a reader",
         [](TDoorlockRecordManager& store, const std::string& file) {
             // In a rollback-journal file a commit waits for the readers, for the busy time only.
             SqliteFile reader(file);
             reader.Exec("pragma journal_mode=delete");
             reader.Exec("begin; select count(*) from T_Room");
             store.OpenDatabase(file);
             IssueCard(store, "0103");
         },
         {"line: 无法将数据库 ", "loss: 数据库 %s 提交失败（未保存：房间0103的入住时间、房间0103的发卡记录）: "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        const std::string file = dir.File("Client.db");
        CreateDatabase(file);
        const auto log = std::make_shared<NotingLog>();
        {
            TDoorlockRecordManager store(log);
            c.act(store, file);
        }
        ASSERT_EQ(log->Entries.size(), c.entries.size()) << ::testing::PrintToString(log->Entries);
        for (size_t i = 0; i < c.entries.size(); ++i) {
            std::string prefix = c.entries[i];
            if (const size_t at = prefix.find("%s"); at != std::string::npos)
                prefix.replace(at, 2, file);
            EXPECT_EQ(log->Entries[i].rfind(prefix, 0), 0u) << log->Entries[i];
        }
    }
}

// Cards issued one after the other, each answered once durable, as the listener does: the
// write-ahead log is folded into the file on the sync thread and starts over, so it never grows
// far past the size at which writers are held back for that, whatever the page size (older files
// have 4 KB pages).
TEST(CommitLog, WriteAheadLogStaysSmallUnderAStreamOfCards)
{
    for (const bool olderFile : {false, true}) {
        SCOPED_TRACE(olderFile ? "4 KB pages" : "2 KB pages");
        const TempDir dir;
        const std::string file = dir.File("Client.db");
        CreateDatabase(file);
        SqliteFile(file).Exec("insert into T_Room values ('0101', '2009-03-01 12:00:00')");
        if (olderFile)
            SqliteFile(file).Exec("pragma journal_mode=delete; pragma page_size=4096; vacuum");
        const auto log = std::make_shared<TLogFile>(dir.File("test.LOG"));
        std::uintmax_t largest = 0;
        {
            // The log's own syncs are not what is looked at here; the folds sync for real.
            TDoorlockRecordManager store(log, [](const TPlatformFile&) { return TFileError{}; });
            store.OpenDatabase(file);
            for (int n = 0; n < 3000; ++n) {
                IssueCard(store, "0101");
                std::promise<void> durable;
                store.WhenDurable([&durable] { durable.set_value(); });
                durable.get_future().wait();
                largest = std::max(largest, std::filesystem::file_size(file + "-wal"));
            }
        }
        EXPECT_LE(largest, 3u << 20);
        SqliteFile other(file);
        EXPECT_EQ(other.Scalar("pragma page_size"), olderFile ? "4096" : "2048");
        EXPECT_EQ(other.Scalar("select count(*) from T_IssueCardRecord"), "3000");
        EXPECT_FALSE(dir.Exists("test.LOG"));
    }
}

} // namespace
