#pragma once

#include "web/HttpTypes.h"

class TConsoleLane;
class TConsoleSessions;
class TInterfaceRun;

/// The test page's card operations (read, erase, issue) on the run's device, each a change that
/// needs the session's CSRF token and each carried on the request lane.
class TCardApi {
public:
    TCardApi(TInterfaceRun& run, TConsoleSessions& sessions, TConsoleLane& lane);

    /// POST /api/readcard, /api/erasecard and /api/issuecard.
    void Route(httplib::Server& server);

private:
    void ReadCard(const httplib::Request& request, httplib::Response& response);
    void EraseCard(const httplib::Request& request, httplib::Response& response);
    void IssueCard(const httplib::Request& request, httplib::Response& response);

    TInterfaceRun& Run_;
    TConsoleSessions& Sessions_;
    TConsoleLane& Lane_;
};
