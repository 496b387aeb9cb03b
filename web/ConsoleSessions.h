#pragma once

#include <optional>
#include <string>

#include "server/LoginThrottle.h"
#include "web/HttpTypes.h"
#include "web/SessionTable.h"
#include "web/WebConsoleParts.h"

/// Who is logged in to the console: the session a request's cookie names and the CSRF token a
/// change must carry; the login that checks the administrator password (a few wrong ones a minute
/// at most) and begins a session, and the logout that ends it.
class TConsoleSessions {
public:
    explicit TConsoleSessions(const TWebConsoleParts& parts);

    /// POST /login and /logout.
    void Route(httplib::Server& server);

    /// The open session the request's cookie names. `use` restarts its idle time.
    std::optional<TSessionTable::TSession> SessionOf(const httplib::Request& request, bool use = true);
    /// The session of a request that changes something: its CSRF header must match. Answers 401 or
    /// 403 itself and gives none otherwise.
    std::optional<TSessionTable::TSession> ChangingSession(const httplib::Request& request,
                                                           httplib::Response& response);
    /// Checks the current password a change gives, counted against the login limit of the
    /// request's address, so that a session guesses it no faster than a login may. Answers 429 or
    /// 403 itself and gives false otherwise; throws what the check throws.
    bool CheckCurrentPassword(const httplib::Request& request, const std::string& password,
                              httplib::Response& response);
    /// Ends every session but `kept`: after a password change only the changer stays logged in.
    void EndOtherSessions(const TSessionTable::TSession& kept);

private:
    void Login(const httplib::Request& request, httplib::Response& response);
    void Logout(const httplib::Request& request, httplib::Response& response);
    /// The Set-Cookie value that gives the session cookie `value`, for `lifetime` (empty: the
    /// browser's session).
    std::string Cookie(const std::string& value, const std::string& lifetime) const;

    const TWebConsoleParts& Parts_;
    TSessionTable Sessions_;
    TLoginThrottle Throttle_;
};
