#pragma once

#include "web/HttpTypes.h"
#include "web/WebConsoleParts.h"

class TConsoleLane;
class TConsoleSessions;

/// The settings page's hotel code and administrator password, read and changed with the option and
/// password dialogs' rules and texts. A change is saved on the request lane, in force only once
/// saved, and told in the daily log with the browser's address.
class TSettingsApi {
public:
    TSettingsApi(const TWebConsoleParts& parts, TConsoleSessions& sessions, TConsoleLane& lane);

    /// GET and POST /api/hotelcode, POST /api/password.
    void Route(httplib::Server& server);

private:
    /// The hotel code as the option dialog shows it, and its save.
    void ShowHotelCode(const httplib::Request& request, httplib::Response& response);
    void HotelCode(const httplib::Request& request, httplib::Response& response);
    /// Needs the current password; a change ends the console's other sessions.
    void Password(const httplib::Request& request, httplib::Response& response);

    const TWebConsoleParts& Parts_;
    TConsoleSessions& Sessions_;
    TConsoleLane& Lane_;
};
