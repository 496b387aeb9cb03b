#pragma once

#include <memory>
#include <mutex>

#include "web/HttpTypes.h"
#include "web/WebConsoleParts.h"

class TConsoleLane;
class TConsoleSessions;

/// The settings page's hotel code and administrator password, read and saved on the request lane
/// with the option and password dialogs' rules and texts.
class TSettingsApi {
public:
    /// The password is changed under `passwordMutex`, which a login holds to read it.
    TSettingsApi(const TWebConsoleParts& parts, std::shared_ptr<std::mutex> passwordMutex, TConsoleSessions& sessions,
                 TConsoleLane& lane);

    /// GET and POST /api/hotelcode, POST /api/password.
    void Route(httplib::Server& server);

private:
    /// The hotel code as the option dialog shows it, and its save.
    void ShowHotelCode(const httplib::Request& request, httplib::Response& response);
    void HotelCode(const httplib::Request& request, httplib::Response& response);
    void Password(const httplib::Request& request, httplib::Response& response);

    const TWebConsoleParts& Parts_;
    /// Shared with the operations on the lane, which may outlive a console that stopped waiting.
    const std::shared_ptr<std::mutex> PasswordMutex_;
    TConsoleSessions& Sessions_;
    TConsoleLane& Lane_;
};
