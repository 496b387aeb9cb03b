#include "store/RecordEngine.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <libpq-fe.h>
#include <soci/postgresql/soci-postgresql.h>

#include "base/Log.h"
#include "net/Socket.h"
#include "store/PostgresSchemaSql.h"

namespace {

using TClock = std::chrono::steady_clock;

// Shuts a connection's socket down once an operation on it has run out of time. libpq waits for
// an answer in poll() without end, and a server that is stopped rather than gone neither answers
// nor closes, on a local socket as over TCP (whose keepalives the server's kernel still answers).
// On the shut socket libpq fails the operation at once, and the connection counts as lost.
class TWatchdog {
public:
    explicit TWatchdog(TClock::duration bound) : Bound_(bound), Thread_([this] { Watch(); }) {}
    ~TWatchdog()
    {
        {
            const std::lock_guard lock(Lock_);
            Stopping_ = true;
        }
        Changed_.notify_all();
        Thread_.join();
    }
    TWatchdog(const TWatchdog&) = delete;
    TWatchdog& operator=(const TWatchdog&) = delete;

    /// Watches the socket `fd` while it lives.
    class TWatch {
    public:
        TWatch(TWatchdog& watchdog, int fd) : Watchdog_(watchdog) { Watchdog_.Arm(fd); }
        ~TWatch() { Watchdog_.Disarm(); }
        TWatch(const TWatch&) = delete;
        TWatch& operator=(const TWatch&) = delete;
        /// True once the time ran out and the socket was shut down.
        bool Fired() const
        {
            const std::lock_guard lock(Watchdog_.Lock_);
            return Watchdog_.Fired_;
        }

    private:
        TWatchdog& Watchdog_;
    };

private:
    void Arm(int fd)
    {
        {
            const std::lock_guard lock(Lock_);
            Fd_ = fd;
            Deadline_ = TClock::now() + Bound_;
            Fired_ = false;
            ++Round_;
        }
        Changed_.notify_all();
    }

    void Disarm()
    {
        const std::lock_guard lock(Lock_);
        Fd_ = -1;
        ++Round_;
    }

    void Watch()
    {
        std::unique_lock lock(Lock_);
        while (true) {
            Changed_.wait(lock, [this] { return Stopping_ || Fd_ >= 0; });
            if (Stopping_)
                return;
            const unsigned round = Round_;
            if (!Changed_.wait_until(lock, Deadline_, [&] { return Stopping_ || Round_ != round; })) {
                // Only shut down, never closed: the descriptor stays libpq's until it closes it.
                ShutDown(Fd_);
                Fired_ = true;
                Fd_ = -1;
            }
        }
    }

    const TClock::duration Bound_;
    std::mutex Lock_;
    std::condition_variable Changed_;
    /// The socket of the operation that runs; -1 between operations.
    int Fd_ = -1;
    TClock::time_point Deadline_;
    /// Counts arming and disarming, so that a deadline is never taken for the next operation's.
    unsigned Round_ = 0;
    bool Fired_ = false;
    bool Stopping_ = false;
    std::thread Thread_;
};

class TPostgresEngine : public TRecordEngine {
public:
    // The watchdog gives a second more than the statement timeout: a server that can still act
    // cancels a statement itself (one that waits for a lock another desk holds) and keeps the
    // session.
    explicit TPostgresEngine(const TDatabaseSetting& setting)
        : Bound_(std::chrono::seconds(setting.TimeoutSeconds)), Watchdog_(Bound_ + std::chrono::seconds(1))
    {
        const std::string timeout = std::to_string(setting.TimeoutSeconds);
        // SOCI hands the string to libpq as it is once the back end is chosen: without its prefix.
        // Our keys after the setting's: the timeout is TimeoutSeconds whatever the string says;
        // the keepalives and the TCP user timeout end a connection whose server went away.
        Connect_ = "client_encoding=UTF8 " + setting.Connect.substr(std::strlen("postgresql://"))
                   + " connect_timeout=" + timeout + " keepalives=1 keepalives_idle=" + timeout
                   + " keepalives_interval=1 keepalives_count=" + timeout + " tcp_user_timeout=" + timeout
                   + "000";
        StatementTimeout_ = timeout + "s";
        Silent_ = "数据库服务器在 " + timeout + " 秒内没有应答";
    }

    std::unique_ptr<soci::session> Open(TLog&) const override
    {
        // A server that has just left us waiting is given a rest: the operations of a request
        // fail at once rather than each waiting as long again.
        const TClock::time_point start = TClock::now();
        if (start < QuietUntil_)
            throw TServerSilent("数据库服务器刚才没有应答，暂不连接");
        std::unique_ptr<soci::session> sql;
        try {
            sql = std::make_unique<soci::session>(soci::postgresql, Connect_);
        } catch (const soci::soci_error& e) {
            // libpq counts connect_timeout in whole seconds of the wall clock: it may give up to a
            // second early.
            if (TClock::now() - start >= Bound_ - std::chrono::seconds(1))
                QuietUntil_ = TClock::now() + Bound_;
            // Only what() has libpq's reason (no value is bound yet).
            throw std::runtime_error(e.what());
        }
        // A lock held by another desk is waited for a bounded time too; times read back as
        // 'YYYY-MM-DD HH:MM:SS' whatever the server's default style; a commit returns once it is
        // on the server's disk even where the server's default says otherwise.
        RunBounded(*sql, [&] {
            std::string set;
            *sql << "select set_config('statement_timeout', :Timeout, false) || set_config('DateStyle', 'ISO, YMD', false)"
                    " || set_config('synchronous_commit', 'on', false)",
                soci::into(set), soci::use(StatementTimeout_, "Timeout");
        });
        return sql;
    }

    void Create(const std::string& target) const override
    {
        std::unique_ptr<soci::session> sql;
        try {
            sql = Open(NoLog_);
        } catch (const std::exception& e) {
            FailCreate(target, e.what());
        }
        bool existed = false;
        try {
            RunBounded(*sql, [&] {
                // DDL is transactional here: both tables or neither.
                soci::transaction transaction(*sql);
                int existing = 0;
                *sql << "select count(*) from pg_catalog.pg_tables where schemaname = current_schema()"
                        " and tablename in ('t_room', 't_issuecardrecord')",
                    soci::into(existing);
                existed = existing != 0;
                if (existed)
                    return;
                const std::string script = PostgresSchemaSql;
                for (size_t pos = 0, end; (end = script.find(';', pos)) != std::string::npos; pos = end + 1)
                    *sql << script.substr(pos, end - pos);
                transaction.commit();
            });
        } catch (const std::exception& e) {
            FailCreate(target, MessageOf(e));
        }
        if (existed)
            FailCreate(target, "the tables already exist and were left as they are");
    }

    void RunBounded(soci::session& sql, const std::function<void()>& operation) const override
    {
        const TWatchdog::TWatch watch(Watchdog_, PQsocket(Connection(sql)));
        try {
            operation();
        } catch (const std::exception&) {
            if (!watch.Fired())
                throw;
            QuietUntil_ = TClock::now() + Bound_;
            throw TServerSilent(Silent_);
        }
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

    const TClock::duration Bound_;
    std::string Connect_;
    std::string StatementTimeout_;
    std::string Silent_;
    mutable TNoLog NoLog_;
    // The engine's watch over the server, not its settings: it changes with every operation.
    mutable TWatchdog Watchdog_;
    /// Until then no new connection is tried: the server has just left one unanswered.
    mutable TClock::time_point QuietUntil_{};
};

} // namespace

std::unique_ptr<TRecordEngine> MakePostgresEngine(const TDatabaseSetting& setting)
{
    return std::make_unique<TPostgresEngine>(setting);
}
