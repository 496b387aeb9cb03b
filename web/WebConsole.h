#pragma once

#include <atomic>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "server/RunCompanion.h"
#include "web/ConsoleHosts.h"
#include "web/ConsoleSessions.h"
#include "web/HttpTypes.h"
#include "web/WebConsoleParts.h"

class THttpService;
class TRequestJournal;

/// The web console: status, card tests, settings and today's log for a desk or a service without
/// a display, on HTTP(S) beside the interface's listener. Its front (THttpFront) admits the
/// browsers and reads each request whole within a deadline before a serving thread takes it, so a
/// slow or hostile browser holds no thread; card operations and saves go on the request lane.
class TWebConsole : public TRunCompanion {
public:
    explicit TWebConsole(TWebConsoleParts parts);
    ~TWebConsole() override;
    TWebConsole(const TWebConsole&) = delete;
    TWebConsole& operator=(const TWebConsole&) = delete;

    /// Binds the setting's address and port (0: a free one) and serves. Throws std::runtime_error
    /// when the certificate or key cannot be used or the port cannot be bound.
    void Start(TInterfaceRun& run) override;
    void Stop() override;
    std::vector<std::string> Lines() const override;
    std::string Unavailable() const override { return "网页控制台无法启动"; }
    std::shared_ptr<TRequestJournal> Journal() const override { return Journal_; }

    /// The bound port, once started.
    int Port() const { return Port_; }

private:
    /// The parts that answer the browsers beside `run`, made at each start.
    struct TRoutes;

    /// The routes of every part for `run`, behind the check of the Host a browser asked for.
    void Route(TInterfaceRun& run);

    const TWebConsoleParts Parts_;
    const std::shared_ptr<TRequestJournal> Journal_;
    /// Kept from one start to the next: a restart of the run leaves the browsers logged in.
    TConsoleSessions Sessions_;
    const TConsoleHosts Hosts_;
    std::unique_ptr<TRoutes> Routes_;
    /// While started.
    std::unique_ptr<THttpService> Service_;
    /// Requested at Stop: ends the browsers' waits on the lane.
    std::stop_source Stopping_;
    int Port_ = 0;
};
