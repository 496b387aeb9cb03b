#pragma once

#include <string>

#include "web/HttpTypes.h"
#include "web/WebConsoleParts.h"

class TConsoleSessions;
class TInterfaceRun;
class TRequestJournal;

/// What the run is doing: its health and metrics for monitors, its status and today's log for a
/// session.
class TStatusApi {
public:
    TStatusApi(TInterfaceRun& run, const TWebConsoleParts& parts, const TRequestJournal& journal,
               TConsoleSessions& sessions);

    /// GET /healthz, /metrics, /api/status and /api/log.
    void Route(httplib::Server& server);

private:
    void Health(httplib::Response& response) const;
    void Metrics(httplib::Response& response) const;
    void Status(const httplib::Request& request, httplib::Response& response);
    void Log(const httplib::Request& request, httplib::Response& response);
    /// Why the interface is not healthy; empty when it is.
    std::string Trouble() const;

    TInterfaceRun& Run_;
    const TWebConsoleParts& Parts_;
    const TRequestJournal& Journal_;
    TConsoleSessions& Sessions_;
};
