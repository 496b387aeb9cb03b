#include "store/DoorlockRecordManager.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

// Debian's SOCI was built with Boost, which makes its headers want Boost.Fusion; we use none of the
// Boost conversions, and that part of the headers is templates only.
#include <soci/soci-config.h>
#undef SOCI_HAVE_BOOST
#undef SOCI_HAVE_BOOST_DATE_TIME
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h> // also declares the SQLite C API, in namespace sqlite_api
#include <soci/postgresql/soci-postgresql.h>
#include <libpq-fe.h>

#include "base/ControlText.h"
#include "base/Log.h"
#include "store/PostgresSchemaSql.h"
#include "store/SchemaSql.h"

namespace {

// How long a statement waits for another process's lock before it fails and is logged.
constexpr const char* BusyTimeoutPragma = "PRAGMA busy_timeout=2000";
// Reads the header and the schema, so a file that is no database fails at start-up.
constexpr const char* ReadCheckSql = "select count(*) from sqlite_master";
// WAL: an outside reader (a report tool) never blocks our writes. FULL: each commit is synced to
// disk before the statement returns, so a recorded card survives a crash or power loss.
constexpr const char* JournalModePragma = "PRAGMA journal_mode=WAL";
constexpr const char* SynchronousPragma = "PRAGMA synchronous=FULL";

// An SQLite URI that opens an existing file read-write and never creates one. Every byte outside
// the unreserved set is percent-encoded, so blanks, quotes, '?' or '#' in the path stay literal
// both for SQLite and for SOCI's "key=value" parsing of the connect string.
std::string OpenExistingUri(const std::string& path)
{
    static const char hex[] = "0123456789ABCDEF";
    // An empty authority keeps a path that starts with "//" from being read as a host name.
    std::string uri = path.starts_with('/') ? "file://" : "file:";
    for (const unsigned char c : path) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
                                || (c != 0 && std::strchr("/-._~", c) != nullptr);
        if (unreserved) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri + "?mode=rw";
}

std::string MessageOf(const std::exception& e)
{
    // SOCI's what() repeats every bound value (a guest name, a long text); the database's own
    // message is what the log needs.
    if (const auto* soci = dynamic_cast<const soci::soci_error*>(&e))
        return soci->get_error_message();
    return e.what();
}

// A room number as a log line names it: a PMS's field may hold line breaks.
std::string LoggedRoom(const std::string& roomNo)
{
    return EscapeControls(roomNo, TLineBreaks::Escape);
}

[[noreturn]] void FailCreate(const std::string& path, const std::string& reason)
{
    throw std::runtime_error("Cannot create database " + path + ": " + reason);
}

// Removes the half-made database (and SQLite's side files) whatever way CreateDatabase ends.
class TTemporaryFile {
public:
    explicit TTemporaryFile(std::string path) : Path_(std::move(path)) {}
    ~TTemporaryFile()
    {
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            ::unlink((Path_ + suffix).c_str());
    }
    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;

private:
    const std::string Path_;
};

// Writes the schema into the empty file `path` through its own connection.
void WriteSchema(const std::string& path, const std::string& target)
{
    using namespace sqlite_api;
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(OpenExistingUri(path).c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI,
                             nullptr);
    std::string error;
    if (rc == SQLITE_OK) {
        char* message = nullptr;
        const std::string script = std::string(JournalModePragma) + ";\n" + SchemaSql;
        rc = sqlite3_exec(db, script.c_str(), nullptr, nullptr, &message);
        if (rc != SQLITE_OK)
            error = message != nullptr ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
    } else {
        error = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    }
    // Closing the last connection checkpoints the WAL into the file and removes it.
    if (sqlite3_close(db) != SQLITE_OK && error.empty())
        error = "cannot close the new database";
    if (!error.empty())
        FailCreate(target, error);
}

} // namespace

// What differs between the engines: how a session is opened and a database made, and what the
// connection tells of its own state. The statements of the store are the same on both.
class TRecordEngine {
public:
    virtual ~TRecordEngine() = default;
    /// A session on the existing database; throws when there is none.
    virtual std::unique_ptr<soci::session> Open(TLog& log) const = 0;
    /// Makes both tables; throws std::runtime_error naming `target` when it cannot.
    virtual void Create(const std::string& target) const = 0;
    /// False once the transaction has ended, also when the engine ended it itself after a failure.
    virtual bool InTransaction(soci::session& sql) const = 0;
    /// True when the connection is gone (a server that went away) and a new one is needed.
    virtual bool Lost(soci::session&) const { return false; }
    /// A server can come back: a failed open is tried again by the next operation.
    virtual bool Reconnects() const { return false; }
    /// A failed statement spoils the whole transaction: each held write gets a savepoint.
    virtual bool SpoilsTransaction() const { return false; }
};

namespace {

class TSqliteEngine : public TRecordEngine {
public:
    explicit TSqliteEngine(std::string path) : Path_(std::move(path)) {}

    std::unique_ptr<soci::session> Open(TLog& log) const override
    {
        auto sql = std::make_unique<soci::session>(soci::sqlite3, "db=" + OpenExistingUri(Path_));
        *sql << BusyTimeoutPragma;
        int tables = 0;
        *sql << ReadCheckSql, soci::into(tables);
        // The switch writes the file's header: a file we may only read, or one another program
        // keeps locked, is still read in its own journal mode (its writes fail and are logged).
        try {
            *sql << JournalModePragma;
        } catch (const std::exception& e) {
            log.WriteLine("Cannot switch database " + Path_ + " to write-ahead logging: " + MessageOf(e));
        }
        *sql << SynchronousPragma;
        return sql;
    }

    void Create(const std::string& target) const override;

    bool InTransaction(soci::session& sql) const override
    {
        auto* backend = static_cast<soci::sqlite3_session_backend*>(sql.get_backend());
        return sqlite_api::sqlite3_get_autocommit(backend->conn_) == 0;
    }

private:
    const std::string Path_;
};

void TSqliteEngine::Create(const std::string& target) const
{
    const std::string& path = Path_;
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0)
        FailCreate(target, "the file already exists and was left as it is");

    // Build the database under a private name, then link it into place: link() never replaces a
    // file, so one that appears meanwhile is not touched either.
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        FailCreate(target, std::strerror(errno));
    const TTemporaryFile cleanup(temporary);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const bool madeReadable = ::fchmod(fd, 0666 & ~mask) == 0;
    const int chmodError = errno;
    ::close(fd);
    if (!madeReadable)
        FailCreate(target, std::strerror(chmodError));

    WriteSchema(temporary, target);

    if (::link(temporary.c_str(), path.c_str()) != 0)
        FailCreate(target, errno == EEXIST ? "the file already exists and was left as it is"
                                           : std::strerror(errno));
}

class TPostgresEngine : public TRecordEngine {
public:
    explicit TPostgresEngine(const TDatabaseSetting& setting)
    {
        const std::string timeout = std::to_string(setting.TimeoutSeconds);
        // Ours after the setting's: the timeout is TimeoutSeconds whatever the string says. The
        // keepalives and the TCP user timeout end a connection whose server went silent.
        // SOCI hands the string to libpq as it is once the back end is chosen: without its prefix.
        Connect_ = "client_encoding=UTF8 " + setting.Connect.substr(std::strlen("postgresql://"))
                   + " connect_timeout=" + timeout + " keepalives=1 keepalives_idle=" + timeout
                   + " keepalives_interval=1 keepalives_count=" + timeout + " tcp_user_timeout=" + timeout
                   + "000";
        StatementTimeout_ = timeout + "s";
    }

    std::unique_ptr<soci::session> Open(TLog&) const override
    {
        std::unique_ptr<soci::session> sql;
        try {
            sql = std::make_unique<soci::session>(soci::postgresql, Connect_);
        } catch (const soci::soci_error& e) {
            // Only what() has libpq's reason (no value is bound yet): one line of it.
            std::string reason = e.what();
            while (!reason.empty() && reason.back() == '\n')
                reason.pop_back();
            for (char& c : reason)
                if (c == '\n')
                    c = ' ';
            throw std::runtime_error(reason);
        }
        // A lock held by another desk is waited for a bounded time too; times read back as
        // 'YYYY-MM-DD HH:MM:SS' whatever the server's default style.
        std::string set;
        *sql << "select set_config('statement_timeout', :Timeout, false) || set_config('DateStyle', 'ISO, YMD', false)",
            soci::into(set), soci::use(StatementTimeout_, "Timeout");
        return sql;
    }

    void Create(const std::string& target) const override
    {
        auto sql = Open(NoLog_);
        // DDL is transactional here: both tables or neither.
        soci::transaction transaction(*sql);
        int existing = 0;
        *sql << "select count(*) from pg_catalog.pg_tables where schemaname = current_schema()"
                " and tablename in ('t_room', 't_issuecardrecord')",
            soci::into(existing);
        if (existing != 0)
            FailCreate(target, "the tables already exist and were left as they are");
        const std::string script = PostgresSchemaSql;
        for (size_t pos = 0, end; (end = script.find(';', pos)) != std::string::npos; pos = end + 1)
            *sql << script.substr(pos, end - pos);
        transaction.commit();
    }

    bool InTransaction(soci::session& sql) const override
    {
        return PQtransactionStatus(Connection(sql)) != PQTRANS_IDLE;
    }
    bool Lost(soci::session& sql) const override { return PQstatus(Connection(sql)) == CONNECTION_BAD; }
    bool Reconnects() const override { return true; }
    bool SpoilsTransaction() const override { return true; }

private:
    static PGconn* Connection(soci::session& sql)
    {
        return static_cast<soci::postgresql_session_backend*>(sql.get_backend())->conn_;
    }

    class TNoLog : public TLog {
    public:
        void WriteLine(std::string_view) override {}
    };

    std::string Connect_;
    std::string StatementTimeout_;
    mutable TNoLog NoLog_;
};

// The engine a setting chooses; throws std::runtime_error with the reason when it cannot be used.
std::unique_ptr<TRecordEngine> EngineFor(const std::string& databaseFile, const TDatabaseSetting& setting)
{
    if (setting.Connect.empty())
        return std::make_unique<TSqliteEngine>(databaseFile);
    const std::string refused = RefusedConnect(setting.Connect);
    if (!refused.empty())
        throw std::runtime_error("the [Database] Connect setting of Option.ini is refused: " + refused);
    return std::make_unique<TPostgresEngine>(setting);
}

} // namespace

struct TDoorlockRecordManager::Session {
    explicit Session(std::unique_ptr<soci::session> sql) : Owned(std::move(sql)), Sql(*Owned) {}
    const std::unique_ptr<soci::session> Owned;
    soci::session& Sql;
};

TDoorlockRecordManager::TDoorlockRecordManager(std::shared_ptr<TLog> log) : Log_(std::move(log)) {}

TDoorlockRecordManager::~TDoorlockRecordManager() = default;

void TDoorlockRecordManager::OpenDatabase(const std::string& databaseFile, const TDatabaseSetting& setting)
{
    Session_.reset();
    Engine_.reset();
    Holding_ = false;
    PendingRooms_.clear();
    // The setting is named, never shown: it was refused when it held a password.
    DatabaseFile_ = setting.Connect.empty() ? databaseFile : setting.Connect;
    try {
        Engine_ = EngineFor(databaseFile, setting);
    } catch (const std::exception& e) {
        DatabaseFile_ = "[Database] Connect";
        Log_->WriteLine("Cannot open database " + DatabaseFile_ + ": " + e.what());
        return;
    }
    try {
        Session_ = std::make_unique<Session>(Engine_->Open(*Log_));
    } catch (const std::exception& e) {
        Log_->WriteLine("Cannot open database " + DatabaseFile_ + ": " + MessageOf(e));
    }
}

bool TDoorlockRecordManager::Connected(const std::string& what)
{
    if (Session_ && Engine_->Lost(Session_->Sql)) {
        Session_.reset();
        // The held transaction went with the connection: its rooms were never stored.
        Holding_ = false;
        PendingRooms_.clear();
    }
    if (!Session_ && Engine_ && Engine_->Reconnects()) {
        try {
            Session_ = std::make_unique<Session>(Engine_->Open(*Log_));
        } catch (const std::exception& e) {
            Log_->WriteLine(what + ": " + MessageOf(e));
            return false;
        }
    }
    if (!Session_) {
        Log_->WriteLine(what + ": database " + DatabaseFile_ + " is not open");
        return false;
    }
    return true;
}

template <typename Body>
void TDoorlockRecordManager::Attempt(Body& body)
{
    soci::session& sql = Session_->Sql;
    if (!Holding_ || !Engine_->SpoilsTransaction()) {
        body(sql);
        return;
    }
    // A failed row inside a request's transaction must not take the request's other rows with it.
    sql << "savepoint held_write";
    try {
        body(sql);
    } catch (const std::exception&) {
        if (!Engine_->Lost(sql)) {
            try {
                sql << "rollback to savepoint held_write";
            } catch (const std::exception& e) {
                Log_->WriteLine("Cannot roll back a failed write in database " + DatabaseFile_ + ": " + MessageOf(e));
            }
        }
        throw;
    }
    sql << "release savepoint held_write";
}

template <typename Body>
bool TDoorlockRecordManager::Run(const std::string& what, Body&& body, bool retry)
{
    if (!Connected(what))
        return false;
    try {
        Attempt(body);
        return true;
    } catch (const std::exception& e) {
        // A server that restarted drops the idle connection, which shows only at its next use:
        // a statement that changes nothing before it (a read, a BEGIN) is tried once more afresh.
        if (!retry || !Engine_->Lost(Session_->Sql)) {
            Log_->WriteLine(what + ": " + MessageOf(e));
            return false;
        }
    }
    if (!Connected(what))
        return false;
    try {
        Attempt(body);
        return true;
    } catch (const std::exception& e) {
        Log_->WriteLine(what + ": " + MessageOf(e));
        return false;
    }
}

void TDoorlockRecordManager::BeginWrites()
{
    // Deferred: the write lock is taken, with the usual bounded wait, by the first write.
    if (Engine_ && (Session_ || Engine_->Reconnects()))
        Holding_ = Run("Cannot begin a transaction in database " + DatabaseFile_,
                       [](soci::session& sql) { sql << "begin"; }, true);
}

void TDoorlockRecordManager::EndWrites()
{
    if (!Holding_)
        return;
    Holding_ = false;
    std::vector<std::string> rooms;
    rooms.swap(PendingRooms_);
    const bool committed =
        Run("Cannot commit to database " + DatabaseFile_, [](soci::session& sql) { sql << "commit"; });
    if (committed) {
        for (const std::string& room : rooms)
            LogNewRoom(room);
        return;
    }
    // A COMMIT that found the file busy leaves the transaction open; every later write would go
    // into it and never reach the disk.
    if (Session_ && !Engine_->Lost(Session_->Sql) && Engine_->InTransaction(Session_->Sql))
        Run("Cannot roll back the failed commit in database " + DatabaseFile_,
            [](soci::session& sql) { sql << "rollback"; });
}

void TDoorlockRecordManager::LogNewRoom(const std::string& roomNo)
{
    // A held row is not stored until its commit succeeds, and a failed commit loses it.
    if (Holding_)
        PendingRooms_.push_back(roomNo);
    else
        Log_->WriteLine("新建房间" + LoggedRoom(roomNo));
}

TDateTime TDoorlockRecordManager::GetLastCheckInTime(const std::string& roomNo)
{
    TDateTime result = 0;
    Run("Cannot read the last check-in time of room " + LoggedRoom(roomNo), [&](soci::session& sql) {
        std::string text;
        soci::indicator indicator = soci::i_null;
        sql << "select LastCheckInTime from T_Room where RoomNo=:RoomNo", soci::into(text, indicator),
            soci::use(roomNo, "RoomNo");
        // No row, NULL, an empty or an unreadable value all mean "no stored time".
        if (sql.got_data() && indicator == soci::i_ok)
            result = ParseDateTime(text).value_or(0);
    }, true);
    return result;
}

void TDoorlockRecordManager::SetLastCheckInTime(const std::string& roomNo, TDateTime lastCheckInTime)
{
    const std::string time = FormatDateTime(lastCheckInTime);
    long long changed = -1;
    const std::string what = "Cannot update the last check-in time of room " + LoggedRoom(roomNo);
    const bool updated = Run(what, [&](soci::session& sql) {
        soci::statement update =
            (sql.prepare << "update T_Room set LastCheckInTime=:LastCheckInTime where RoomNo=:RoomNo",
             soci::use(time, "LastCheckInTime"), soci::use(roomNo, "RoomNo"));
        update.execute(true);
        changed = update.get_affected_rows();
    });
    if (updated && changed == 0)
        AddRoom(roomNo, lastCheckInTime);
}

void TDoorlockRecordManager::AddRoom(const std::string& roomNo, TDateTime lastCheckInTime)
{
    const std::string time = FormatDateTime(lastCheckInTime);
    // A row with an empty time counts as no room (GetLastCheckInTime gives 0), so adding the room
    // gives that row its time instead of failing on the key.
    const bool added = Run("Cannot add room " + LoggedRoom(roomNo), [&](soci::session& sql) {
        sql << "insert into T_Room(RoomNo, LastCheckInTime) Values(:RoomNo, :LastCheckInTime)"
               " on conflict(RoomNo) do update set LastCheckInTime=excluded.LastCheckInTime",
            soci::use(roomNo, "RoomNo"), soci::use(time, "LastCheckInTime");
    });
    if (added)
        LogNewRoom(roomNo);
}

void TDoorlockRecordManager::AddIssueCardRecord(const std::string& registerId, const std::string& cardNo,
                                                const std::string& roomNo, int cardType,
                                                TDateTime lastCheckInTime, TDateTime checkInTime,
                                                TDateTime checkOutTime, bool isCopy,
                                                const std::string& guestName, TDateTime opratingTime)
{
    const std::string lastCheckIn = FormatDateTime(lastCheckInTime);
    const std::string checkIn = FormatDateTime(checkInTime);
    const std::string checkOut = FormatDateTime(checkOutTime);
    const std::string operating = FormatDateTime(opratingTime);
    const int copy = isCopy ? 1 : 0;
    Run("Cannot add the issue-card record of room " + LoggedRoom(roomNo), [&](soci::session& sql) {
        sql << "insert into T_IssueCardRecord(RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, "
               "CheckInTime, CheckOutTime, IsCopy, GuestName, OpratingTime)\n"
               " Values(:RegisterId, :CardNo, :RoomNo, :CardType, :LastCheckInTime, :CheckInTime, "
               ":CheckOutTime, :IsCopy, :GuestName, :OpratingTime)",
            soci::use(registerId, "RegisterId"), soci::use(cardNo, "CardNo"), soci::use(roomNo, "RoomNo"),
            soci::use(cardType, "CardType"), soci::use(lastCheckIn, "LastCheckInTime"),
            soci::use(checkIn, "CheckInTime"), soci::use(checkOut, "CheckOutTime"),
            soci::use(copy, "IsCopy"), soci::use(guestName, "GuestName"),
            soci::use(operating, "OpratingTime");
    });
}

void CreateDatabase(const std::string& path, const TDatabaseSetting& setting)
{
    const std::string target = setting.Connect.empty() ? path : "[Database] Connect";
    std::unique_ptr<TRecordEngine> engine;
    try {
        engine = EngineFor(path, setting);
    } catch (const std::exception& e) {
        FailCreate(target, e.what());
    }
    try {
        engine->Create(setting.Connect.empty() ? path : setting.Connect);
    } catch (const soci::soci_error& e) {
        FailCreate(setting.Connect, e.get_error_message());
    }
}
