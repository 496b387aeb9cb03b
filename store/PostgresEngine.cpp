#include "store/RecordEngine.h"

#include <cstring>
#include <libpq-fe.h>
#include <soci/postgresql/soci-postgresql.h>

#include "base/Log.h"
#include "store/PostgresSchemaSql.h"

namespace {

class TPostgresEngine : public TRecordEngine {
public:
    explicit TPostgresEngine(const TDatabaseSetting& setting)
    {
        const std::string timeout = std::to_string(setting.TimeoutSeconds);
        // SOCI hands the string to libpq as it is once the back end is chosen: without its prefix.
        // Our keys after the setting's: the timeout is TimeoutSeconds whatever the string says;
        // the keepalives and the TCP user timeout end a connection whose server went silent.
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
        // 'YYYY-MM-DD HH:MM:SS' whatever the server's default style; a commit returns once it is
        // on the server's disk even where the server's default says otherwise.
        std::string set;
        *sql << "select set_config('statement_timeout', :Timeout, false) || set_config('DateStyle', 'ISO, YMD', false)"
                " || set_config('synchronous_commit', 'on', false)",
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

} // namespace

std::unique_ptr<TRecordEngine> MakePostgresEngine(const TDatabaseSetting& setting)
{
    return std::make_unique<TPostgresEngine>(setting);
}
