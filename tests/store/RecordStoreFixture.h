#pragma once

// The record store's fixtures and stand-ins, for its portable tests and for those only POSIX runs.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "OpenFileName.h"
#include "base/DateTime.h"
#include "base/Utf8Path.h"
#include "store/DoorlockRecordManager.h"
#include "store/LogFile.h"
#include "support/LogText.h"
#include "support/PostgresDatabase.h"
#include "support/SqliteFile.h"
#include "support/TempDir.h"

using Row = SqliteFile::Row;

inline TDateTime Time(const char* text)
{
    return *ParseDateTime(text);
}

// What happened, in order, whichever thread it happened on: the syncs and the actions run after them.
class Journal {
public:
    void Add(const std::string& entry)
    {
        const std::lock_guard lock(Lock_);
        Entries_.push_back(entry);
        Changed_.notify_all();
    }
    std::vector<std::string> Entries() const
    {
        const std::lock_guard lock(Lock_);
        return Entries_;
    }
    /// Waits until it holds `count` entries; false when that takes unreasonably long.
    bool WaitFor(size_t count)
    {
        std::unique_lock lock(Lock_);
        return Changed_.wait_for(lock, std::chrono::seconds(30), [&] { return Entries_.size() >= count; });
    }

private:
    mutable std::mutex Lock_;
    std::condition_variable Changed_;
    std::vector<std::string> Entries_;
};

// The store's fdatasync, standing in on the sync thread: each sync waits until the test allows its
// number, then syncs for real and notes "synced" with the file's name, or fails as told.
class SyncGate {
public:
    SyncGate(Journal& journal, int allowed) : Journal_(journal), Allowed_(allowed) {}

    TSyncData Function()
    {
        return [this](const TPlatformFile& file) { return Sync(file); };
    }
    /// Lets the syncs up to number `last` go.
    void Allow(int last)
    {
        const std::lock_guard lock(Lock_);
        Allowed_ = last;
        Changed_.notify_all();
    }
    /// Sync number `number` fails with `error` instead of syncing.
    void Fail(int number, int error)
    {
        const std::lock_guard lock(Lock_);
        FailNumber_ = number;
        FailError_ = error;
    }
    int Started() const
    {
        const std::lock_guard lock(Lock_);
        return Started_;
    }
    /// Waits until `count` syncs have started; false when that takes unreasonably long.
    bool WaitForStarted(int count)
    {
        std::unique_lock lock(Lock_);
        return Changed_.wait_for(lock, std::chrono::seconds(30), [&] { return Started_ >= count; });
    }
    /// Lets every sync go when the test ends, however it ends: declared after the store, it keeps
    /// the store's last sync from waiting for ever.
    [[nodiscard]] auto OpenAtEnd()
    {
        return std::unique_ptr<SyncGate, void (*)(SyncGate*)>(this, [](SyncGate* gate) {
            gate->Allow(std::numeric_limits<int>::max());
        });
    }

private:
    TFileError Sync(const TPlatformFile& file)
    {
        std::unique_lock lock(Lock_);
        const int number = ++Started_;
        Changed_.notify_all();
        Changed_.wait(lock, [&] { return Allowed_ >= number; });
        if (number == FailNumber_) {
            Journal_.Add("failed");
            return {"fdatasync", std::error_code(FailError_, std::generic_category())};
        }
        lock.unlock();
        const TFileError result = file.SyncData();
        Journal_.Add("synced " + OpenFileName(file));
        return result;
    }

    Journal& Journal_;
    mutable std::mutex Lock_;
    std::condition_variable Changed_;
    int Allowed_;
    int Started_ = 0;
    int FailNumber_ = 0;
    int FailError_ = 0;
};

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

    // A store in a folder of that name takes the name literally: it stores its records there.
    void ExpectAStoreInFolder(const std::string& name)
    {
        const std::string folder = Dir.File(name);
        std::filesystem::create_directory(Utf8Path(folder));
        const std::string file = folder + "/Client.db";
        CreateDatabase(file);
        TDoorlockRecordManager store(Log);
        store.OpenDatabase(file);
        store.AddRoom("0101", Time("2009-03-01 12:00:00"));
        EXPECT_EQ(SqliteFile(file).Scalar("select RoomNo from T_Room"), "0101");
        EXPECT_EQ(LogLines(), std::vector<std::string>{"新建房间0101"});
    }

    TempDir Dir;
    const std::string DbFile = Dir.File("Client.db");
    const std::shared_ptr<TLogFile> Log = std::make_shared<TLogFile>(Dir.File("test.LOG"));
};

enum class Engine { Sqlite, Postgres };

inline std::string EngineName(const ::testing::TestParamInfo<Engine>& info)
{
    return info.param == Engine::Sqlite ? "Sqlite" : "Postgres";
}

// Another connection to the store's database: what another program, or the disk, sees.
class RawDatabase {
public:
    virtual ~RawDatabase() = default;
    virtual void Exec(const std::string& sql) = 0;
    virtual std::vector<Row> Query(const std::string& sql) = 0;
    std::string Scalar(const std::string& sql)
    {
        const auto rows = Query(sql);
        return rows.empty() || rows[0].empty() ? "" : rows[0][0];
    }
};

template <typename Connection>
class RawOn : public RawDatabase {
public:
    explicit RawOn(Connection& connection) : Connection_(connection) {}
    void Exec(const std::string& sql) override { Connection_.Exec(sql); }
    std::vector<Row> Query(const std::string& sql) override { return Connection_.Query(sql); }

private:
    Connection& Connection_;
};

// The store's contract, the same on each engine: an SQLite file, a database on the test cluster.
class StoreTest : public RecordManagerTest, public ::testing::WithParamInterface<Engine> {
protected:
    void SetUp() override
    {
        if (GetParam() == Engine::Sqlite) {
            RecordManagerTest::SetUp();
            Sqlite.emplace(DbFile);
            Raw = std::make_unique<RawOn<SqliteFile>>(*Sqlite);
            return;
        }
        if (!TestPostgres::Server())
            GTEST_SKIP() << TestPostgres::SkipReason;
        Postgres.emplace();
        Setting.Connect = Postgres->Connect();
        CreateDatabase(DbFile, Setting);
        Raw = std::make_unique<RawOn<PostgresDatabase>>(*Postgres);
    }

    void Open(TDoorlockRecordManager& store) const { store.OpenDatabase(DbFile, Setting); }
    // The engine's own SQL where the two differ.
    const char* Sql(const char* sqlite, const char* postgres) const
    {
        return GetParam() == Engine::Sqlite ? sqlite : postgres;
    }

    TDatabaseSetting Setting;
    std::optional<SqliteFile> Sqlite;
    std::optional<PostgresDatabase> Postgres;
    std::unique_ptr<RawDatabase> Raw;
};
