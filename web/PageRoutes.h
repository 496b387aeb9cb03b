#pragma once

#include "web/ConsolePages.h"
#include "web/HttpTypes.h"
#include "web/WebConsoleParts.h"

class TConsoleSessions;

/// The console's pages, its script and its style sheet: a page behind the login to a session, the
/// login form to anyone else.
class TPageRoutes {
public:
    TPageRoutes(const TWebConsoleParts& parts, TConsoleSessions& sessions);

    void Route(httplib::Server& server);

private:
    void Page(const httplib::Request& request, httplib::Response& response, const TConsolePage& page);

    const TWebConsoleParts& Parts_;
    TConsoleSessions& Sessions_;
};
