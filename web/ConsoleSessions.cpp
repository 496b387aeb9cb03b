#include "web/ConsoleSessions.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <utility>

#include <httplib.h>
#include <sodium.h>

#include "settings/OperatorSettings.h"
#include "store/AdminPassword.h"
#include "web/ConsoleJson.h"
#include "web/ConsolePages.h"

namespace {

constexpr const char* CookieName = "lockgate_session";
constexpr const char* CsrfHeader = "X-Lockgate-CSRF";

/// The value of cookie `name` in the request's Cookie headers; empty when there is none.
std::string CookieValue(const httplib::Request& request, const std::string& name)
{
    const size_t count = request.get_header_value_count("Cookie");
    for (size_t i = 0; i < count; ++i) {
        std::istringstream cookies(request.get_header_value("Cookie", i));
        std::string pair;
        while (std::getline(cookies, pair, ';')) {
            const size_t start = pair.find_first_not_of(' ');
            if (start == std::string::npos)
                continue;
            const size_t equals = pair.find('=', start);
            if (equals != std::string::npos && pair.compare(start, equals - start, name) == 0)
                return pair.substr(equals + 1);
        }
    }
    return "";
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

/// Whether a login comes from the console's own page, or from a client that is no browser: a page
/// elsewhere in the administrator's browser must not spend the address's attempts.
bool FromOwnPage(const httplib::Request& request, bool https)
{
    // A browser that says where a request comes from is believed: under the console's no-referrer
    // policy its Origin is "null" even on the console's own page.
    const std::string site = request.get_header_value("Sec-Fetch-Site");
    if (!site.empty())
        return site == "same-origin" || site == "none";
    if (!request.has_header("Origin"))
        return true;
    return Lower(request.get_header_value("Origin"))
           == Lower((https ? "https://" : "http://") + request.get_header_value("Host"));
}

bool SameText(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace

TConsoleSessions::TConsoleSessions(const TWebConsoleParts& parts)
    : Parts_(parts), Sessions_(Parts_.Now), Throttle_(Parts_.Now)
{
}

void TConsoleSessions::Route(httplib::Server& server)
{
    server.Post("/login", [this](const auto& request, auto& response) { Login(request, response); });
    server.Post("/logout", [this](const auto& request, auto& response) { Logout(request, response); });
}

std::optional<TSessionTable::TSession> TConsoleSessions::SessionOf(const httplib::Request& request, bool use)
{
    const std::string id = CookieValue(request, CookieName);
    std::optional<TSessionTable::TSession> session = id.empty() ? std::nullopt : Sessions_.Find(id, use);
    // A password changed since (in the window too) ends it: it was let in under the old one.
    if (session && session->PasswordChanges != Parts_.Operator->PasswordChanges())
        return std::nullopt;
    return session;
}

std::optional<TSessionTable::TSession> TConsoleSessions::ChangingSession(const httplib::Request& request,
                                                                         httplib::Response& response)
{
    std::optional<TSessionTable::TSession> session = SessionOf(request);
    if (!session) {
        Refuse(response, 401, "请先登录");
        return std::nullopt;
    }
    if (!SameText(request.get_header_value(CsrfHeader), session->Csrf)) {
        Refuse(response, 403, "请求缺少有效的 " + std::string(CsrfHeader));
        return std::nullopt;
    }
    return session;
}

bool TConsoleSessions::CheckCurrentPassword(const httplib::Request& request, const std::string& password,
                                            httplib::Response& response)
{
    if (!Throttle_.Begin(request.remote_addr)) {
        response.set_header("Retry-After", "60");
        Refuse(response, 429, "密码错误次数过多，请一分钟后再试。");
        return false;
    }
    if (!AdminPassword::Matches(password, Parts_.Operator->Password())) {
        Refuse(response, 403, "当前密码错误！");
        return false;
    }
    Throttle_.Succeeded(request.remote_addr);
    return true;
}

void TConsoleSessions::EndOtherSessions(const TSessionTable::TSession& kept)
{
    Sessions_.KeepOnly(kept.Id, Parts_.Operator->PasswordChanges());
}

void TConsoleSessions::Login(const httplib::Request& request, httplib::Response& response)
{
    const bool clear = Parts_.Setting.PasswordsInClear();
    if (!FromOwnPage(request, Parts_.Setting.Https())) {
        response.status = 403;
        response.set_content(LoginPage("登录请求来自其他网站，已拒绝。", clear), HtmlType);
        return;
    }
    // Counted before the slow check, so that browsers at once cannot all pass the limit.
    if (!Throttle_.Begin(request.remote_addr)) {
        response.status = 429;
        response.set_header("Retry-After", "60");
        response.set_content(LoginPage("密码错误次数过多，请一分钟后再试。", clear), HtmlType);
        return;
    }
    // Read before the password, so that a change between the two ends the session, not keeps it.
    const uint64_t changes = Parts_.Operator->PasswordChanges();
    const std::optional<std::string> stored = Parts_.Operator->Password();
    if (!AdminPassword::Matches(request.get_param_value("password"), stored)) {
        response.status = 401;
        // Without a password nothing can match: say what to restore, as the window does.
        response.set_content(LoginPage(stored ? "密码错误！"
                                              : "未找到安装设置文件 Setup.ini（其中的默认管理员密码），请恢复该文件。",
                                       clear),
                             HtmlType);
        return;
    }
    Throttle_.Succeeded(request.remote_addr);
    const TSessionTable::TSession session = Sessions_.Create(changes);
    response.set_header("Set-Cookie", Cookie(session.Id, ""));
    response.set_redirect("/", 303);
}

void TConsoleSessions::Logout(const httplib::Request& request, httplib::Response& response)
{
    const std::optional<TSessionTable::TSession> session = ChangingSession(request, response);
    if (!session)
        return;
    Sessions_.End(session->Id);
    response.set_header("Set-Cookie", Cookie("", "; Max-Age=0"));
    Answer(response, 200, {{"message", "已退出"}});
}

std::string TConsoleSessions::Cookie(const std::string& value, const std::string& lifetime) const
{
    return std::string(CookieName) + "=" + value + "; Path=/" + lifetime + "; HttpOnly; SameSite=Strict"
           + (Parts_.Setting.Https() ? "; Secure" : "");
}
