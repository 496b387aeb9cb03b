#include "web/WebConsole.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include "base/Clock.h"
#include "base/CodePage.h"
#include "base/DateTime.h"
#include "cards/CardOperations.h"
#include "device/BaseDoorlock.h"
#include "net/IpAddress.h"
#include "net/SocketOptions.h"
#include "server/InterfaceRun.h"
#include "server/RequestJournal.h"
#include "settings/Option.h"
#include "settings/SysOption.h"
#include "store/AdminPassword.h"
#include "store/DoorlockRecordManager.h"
#include "web/ConsolePages.h"
#include "web/LaneCall.h"
#include "web/Metrics.h"

namespace {

using nlohmann::json;

constexpr const char* CookieName = "lockgate_session";
constexpr const char* CsrfHeader = "X-Lockgate-CSRF";
/// Sent by the page's own periodic refresh, which is no use of the session.
constexpr const char* PollHeader = "X-Lockgate-Poll";
constexpr const char* JsonType = "application/json; charset=utf-8";
/// Browsers at once; more wait for one of these threads.
constexpr size_t ServingThreads = 4;
constexpr time_t ReadWriteSeconds = 10;
constexpr size_t MaxBody = 16 * 1024;

std::string Dump(const json& value)
{
    // Text from peers and devices may not be UTF-8: it shows as replacement characters.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

void Answer(httplib::Response& response, int status, const json& body)
{
    response.status = status;
    response.set_content(Dump(body), JsonType);
}

void Refuse(httplib::Response& response, int status, const std::string& message)
{
    Answer(response, status, {{"message", message}});
}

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

bool SameText(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

/// A string field of a JSON body; none when absent or not a string.
std::optional<std::string> TextField(const json& body, const char* key)
{
    const auto found = body.find(key);
    if (found == body.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

/// The body of a POST as a JSON object; answers 400 and gives none when it is not one.
std::optional<json> JsonBody(const httplib::Request& request, httplib::Response& response)
{
    json body = json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        Refuse(response, 400, "请求内容不是 JSON 对象");
        return std::nullopt;
    }
    return body;
}

/// The answer of a card operation: the XML interface's result code, the outcome line with the
/// device's reason for a failure, and the card number.
std::string CardAnswer(const TCardContext& context, bool success, std::string message, int64_t cardNo,
                       TRequestNote& note)
{
    note.Result = success ? "200" : "500";
    if (!success) {
        const std::string why = LastDeviceFailure(context);
        if (!why.empty())
            message += "：" + why;
    }
    return Dump({{"resultCode", note.Result}, {"message", message}, {"cardNo", cardNo}});
}

const char* KindName(TInterfaceKind kind)
{
    return KindInfo(kind).Name;
}

} // namespace

TWebConsole::TWebConsole(TWebConsoleParts parts)
    : Parts_(std::move(parts)), Journal_(std::make_shared<TRequestJournal>()), Sessions_(Parts_.Now),
      Throttle_(Parts_.Now)
{
}

TWebConsole::~TWebConsole()
{
    Stop();
}

void TWebConsole::Start(TInterfaceRun& run)
{
    const TWebSetting& setting = Parts_.Setting;
    Run_ = &run;
    if (setting.Https())
        Server_ = std::make_unique<httplib::SSLServer>(setting.CertFile.c_str(), setting.KeyFile.c_str());
    else
        Server_ = std::make_unique<httplib::Server>();
    if (!Server_->is_valid())
        throw std::runtime_error("网页控制台无法使用证书 " + setting.CertFile + " 和私钥 " + setting.KeyFile);
    Server_->new_task_queue = [] { return new httplib::ThreadPool(ServingThreads); };
    Server_->set_read_timeout(ReadWriteSeconds);
    Server_->set_write_timeout(ReadWriteSeconds);
    Server_->set_keep_alive_timeout(5);
    Server_->set_payload_max_length(MaxBody);
    // Address reuse, so that a restart binds at once; not the library's default port sharing, which
    // would let a second server bind the same port and take half of the browsers.
    Server_->set_socket_options([](int socket) { ReuseAddress(socket); });
    Server_->set_default_headers({{"Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'"},
                                  {"X-Content-Type-Options", "nosniff"},
                                  {"Referrer-Policy", "no-referrer"},
                                  {"Cache-Control", "no-store"}});
    Route();
    Port_ = setting.Port == 0 ? Server_->bind_to_any_port(setting.ListenAddress)
                              : (Server_->bind_to_port(setting.ListenAddress, setting.Port) ? setting.Port : -1);
    if (Port_ <= 0) {
        Server_.reset();
        throw std::runtime_error("网页控制台端口 " + std::to_string(setting.Port) + " 无法使用（" + setting.ListenAddress
                                 + "）");
    }
    Serving_ = std::make_shared<std::atomic<bool>>(true);
    Thread_ = std::thread([server = Server_.get(), serving = Serving_] {
        server->listen_after_bind();
        *serving = false;
    });
}

void TWebConsole::Stop()
{
    if (!Thread_.joinable())
        return;
    // The library loses a stop that comes before its loop runs, and then accepts for ever: wait
    // until it runs (or has ended by itself) before asking.
    while (!Server_->is_running() && *Serving_)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Server_->stop();
    Thread_.join();
    Server_.reset();
}

std::vector<std::string> TWebConsole::Lines() const
{
    const TWebSetting& setting = Parts_.Setting;
    const std::optional<TIpAddress> address = TIpAddress::Parse(setting.ListenAddress);
    const std::string host = address && !address->IsV4() ? "[" + setting.ListenAddress + "]" : setting.ListenAddress;
    std::vector<std::string> lines{"网页控制台: " + std::string(setting.Https() ? "https://" : "http://") + host + ":"
                                   + std::to_string(Port_) + "/"};
    if (setting.PasswordsInClear())
        lines.push_back(ClearTextWarning);
    return lines;
}

void TWebConsole::Route()
{
    httplib::Server& server = *Server_;
    server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        if (Admitted(request))
            return httplib::Server::HandlerResponse::Unhandled;
        response.status = 403;
        return httplib::Server::HandlerResponse::Handled;
    });
    const std::pair<const char*, const char*> pages[] = {
        {"/", "status"}, {"/test", "test"}, {"/settings", "settings"}, {"/log", "log"}};
    for (const auto& [path, page] : pages)
        server.Get(path, [this, page = page](const auto& request, auto& response) { Page(request, response, page); });
    server.Get("/app.js", [](const auto&, auto& response) { response.set_content(std::string(ScriptText), "text/javascript"); });
    server.Get("/app.css", [](const auto&, auto& response) { response.set_content(std::string(StyleText), "text/css"); });
    server.Get("/healthz", [this](const auto&, auto& response) { Health(response); });
    server.Get("/metrics", [this](const auto&, auto& response) { Metrics(response); });
    server.Post("/login", [this](const auto& request, auto& response) { Login(request, response); });
    server.Post("/logout", [this](const auto& request, auto& response) { Logout(request, response); });
    server.Get("/api/status", [this](const auto& request, auto& response) { Status(request, response); });
    server.Get("/api/log", [this](const auto& request, auto& response) { Log(request, response); });
    server.Post("/api/readcard", [this](const auto& request, auto& response) { ReadCard(request, response); });
    server.Post("/api/erasecard", [this](const auto& request, auto& response) { EraseCard(request, response); });
    server.Post("/api/issuecard", [this](const auto& request, auto& response) { IssueCard(request, response); });
    server.Get("/api/hotelcode", [this](const auto& request, auto& response) { ShowHotelCode(request, response); });
    server.Post("/api/hotelcode", [this](const auto& request, auto& response) { HotelCode(request, response); });
    server.Post("/api/password", [this](const auto& request, auto& response) { Password(request, response); });
}

bool TWebConsole::Admitted(const httplib::Request& request) const
{
    if (Parts_.AllowedPeers.Empty())
        return true;
    const std::optional<TIpAddress> peer = TIpAddress::Parse(request.remote_addr);
    return peer && Parts_.AllowedPeers.Contains(*peer);
}

std::optional<TSessionTable::TSession> TWebConsole::SessionOf(const httplib::Request& request, bool use)
{
    const std::string id = CookieValue(request, CookieName);
    return id.empty() ? std::nullopt : Sessions_.Find(id, use);
}

std::optional<TSessionTable::TSession> TWebConsole::ChangingSession(const httplib::Request& request,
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

void TWebConsole::Page(const httplib::Request& request, httplib::Response& response, const char* page)
{
    const bool clear = Parts_.Setting.PasswordsInClear();
    response.set_content(SessionOf(request) ? AppPage(page, clear) : LoginPage("", clear), "text/html; charset=utf-8");
}

void TWebConsole::Login(const httplib::Request& request, httplib::Response& response)
{
    const bool clear = Parts_.Setting.PasswordsInClear();
    if (!Throttle_.Allows(request.remote_addr)) {
        response.status = 429;
        response.set_header("Retry-After", "60");
        response.set_content(LoginPage("密码错误次数过多，请一分钟后再试。", clear), "text/html; charset=utf-8");
        return;
    }
    std::optional<std::string> stored;
    {
        std::lock_guard lock(*PasswordMutex_);
        stored = Parts_.SysOption->Password;
    }
    if (!AdminPassword::Matches(request.get_param_value("password"), stored)) {
        Throttle_.Failed(request.remote_addr);
        response.status = 401;
        // Without a password nothing can match: say what to restore, as the window does.
        response.set_content(LoginPage(stored ? "密码错误！"
                                              : "未找到安装设置文件 Setup.ini（其中的默认管理员密码），请恢复该文件。",
                                       clear),
                             "text/html; charset=utf-8");
        return;
    }
    const TSessionTable::TSession session = Sessions_.Create();
    response.set_header("Set-Cookie", std::string(CookieName) + "=" + session.Id + "; Path=/; HttpOnly; SameSite=Strict"
                                          + (Parts_.Setting.Https() ? "; Secure" : ""));
    response.set_redirect("/", 303);
}

void TWebConsole::Logout(const httplib::Request& request, httplib::Response& response)
{
    const std::optional<TSessionTable::TSession> session = ChangingSession(request, response);
    if (!session)
        return;
    Sessions_.End(session->Id);
    response.set_header("Set-Cookie", std::string(CookieName) + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict"
                                          + (Parts_.Setting.Https() ? "; Secure" : ""));
    Answer(response, 200, {{"message", "已退出"}});
}

std::string TWebConsole::Trouble() const
{
    TListener& listener = Run_->Listener();
    if (!listener.Active())
        return Run_->State();
    const TCardContext& context = Run_->Context();
    switch (Run_->Kind()) {
    case TInterfaceKind::Doorlock:
        return context.Device && context.Device->IsOpen() ? "" : "encoder not open";
    case TInterfaceKind::Police:
        return context.PoliceDevice ? "" : "no police device";
    case TInterfaceKind::Member:
        return context.MemberDevice ? "" : "no member-card device";
    }
    return "";
}

void TWebConsole::Health(httplib::Response& response) const
{
    const std::string trouble = Trouble();
    response.status = trouble.empty() ? 200 : 503;
    response.set_content(trouble.empty() ? "ok\n" : trouble + "\n", "text/plain; charset=utf-8");
}

void TWebConsole::Metrics(httplib::Response& response) const
{
    const TCardContext& context = Run_->Context();
    const uint64_t failures = context.Records ? context.Records->Failures() : 0;
    response.set_content(MetricsText(*Journal_, failures, Run_->Listener().Active()),
                         "text/plain; version=0.0.4; charset=utf-8");
}

void TWebConsole::Status(const httplib::Request& request, httplib::Response& response)
{
    const std::optional<TSessionTable::TSession> session = SessionOf(request, !request.has_header(PollHeader));
    if (!session)
        return Refuse(response, 401, "请先登录");
    const TCardContext& context = Run_->Context();
    TListener& listener = Run_->Listener();
    json recent = json::array();
    for (const TJournalEntry& entry : Journal_->Recent())
        recent.push_back({{"time", FormatDateTime(entry.Time)},
                          {"peer", entry.Note.Peer},
                          {"type", entry.Note.Type},
                          {"room", entry.Note.Room},
                          {"result", entry.Note.Result}});
    json database = nullptr;
    if (context.Records)
        database = {{"failures", context.Records->Failures()}};
    const std::string link = Run_->CompanionState();
    Answer(response, 200,
           {{"kind", KindName(Run_->Kind())},
            {"title", KindInfo(Run_->Kind()).Title},
            {"listening", listener.Active()},
            {"state", Run_->State()},
            {"port", listener.Active() ? json(listener.Port()) : json(nullptr)},
            {"encoderOpen", context.Device ? json(context.Device->IsOpen()) : json(nullptr)},
            {"database", database},
            {"fias", link.empty() ? json(nullptr) : json(link)},
            {"requestsToday", Journal_->CountOnDay(Clock::Now())},
            {"recent", recent},
            {"csrf", session->Csrf},
            {"passwordsInClear", Parts_.Setting.PasswordsInClear()}});
}

void TWebConsole::Log(const httplib::Request& request, httplib::Response& response)
{
    if (!SessionOf(request))
        return Refuse(response, 401, "请先登录");
    std::ifstream file(Parts_.LogFileName, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    // The log is in the 8-bit code page; the page shows it as text, never as markup.
    response.set_content(CodePage::ToUtf8(bytes.str()), "text/plain; charset=utf-8");
}

void TWebConsole::OnLane(const httplib::Request& request, httplib::Response& response,
                         std::function<std::string(TRequestNote&)> work)
{
    auto call = std::make_shared<TLaneCall>(std::move(work), request.remote_addr);
    Run_->Listener().Carry(call);
    const std::optional<std::string> answer = call->Wait(Parts_.LaneWait);
    if (!answer)
        return Refuse(response, 503, "设备忙或服务已停止，操作的结果未知");
    response.set_content(*answer, JsonType);
}

void TWebConsole::ReadCard(const httplib::Request& request, httplib::Response& response)
{
    if (!ChangingSession(request, response))
        return;
    const TCardContext context = Run_->Context();
    OnLane(request, response, [context](TRequestNote& note) {
        note.Type = "ReadCard";
        const TCardResult result = ::ReadCard(context);
        return CardAnswer(context, result.Success, ReadOutcomeLine(result), result.CardNo, note);
    });
}

void TWebConsole::EraseCard(const httplib::Request& request, httplib::Response& response)
{
    if (!ChangingSession(request, response))
        return;
    const TCardContext context = Run_->Context();
    OnLane(request, response, [context](TRequestNote& note) {
        note.Type = "EraseCard";
        const bool erased = ::EraseCard(context);
        return CardAnswer(context, erased, EraseOutcomeLine(erased), 0, note);
    });
}

void TWebConsole::IssueCard(const httplib::Request& request, httplib::Response& response)
{
    if (!ChangingSession(request, response))
        return;
    const std::optional<json> body = JsonBody(request, response);
    if (!body)
        return;
    TTestCard card;
    const std::optional<std::string> room = TextField(*body, "room");
    if (!room || room->empty())
        return Refuse(response, 400, "请填写房号");
    card.RoomCode = *room;
    card.BuildingCode = TextField(*body, "building").value_or("");
    card.FloorCode = TextField(*body, "floor").value_or("");
    const std::pair<const char*, TDateTime*> times[] = {{"checkIn", &card.CheckIn}, {"checkOut", &card.CheckOut}};
    for (const auto& [key, time] : times) {
        const std::string text = TextField(*body, key).value_or("");
        const std::optional<TDateTime> value = ParseDateTime(text);
        if (!value)
            return Refuse(response, 400, "\"" + text + "\" 不是 YYYY-MM-DD HH:MM:SS 形式的时间");
        *time = *value;
    }
    const auto copy = body->find("copy");
    card.IsCopy = copy != body->end() && copy->is_boolean() && copy->get<bool>();
    if (const std::optional<std::string> guest = TextField(*body, "guest"); guest && !guest->empty())
        card.GuestName = *guest;
    const TCardContext context = Run_->Context();
    OnLane(request, response, [context, card](TRequestNote& note) {
        note.Type = "IssueCard";
        note.Room = card.RoomCode;
        const TCardResult result = WriteTestCard(context, card);
        return CardAnswer(context, result.Success, IssueOutcomeLine(card.RoomCode, result.Success), result.CardNo,
                          note);
    });
}

void TWebConsole::ShowHotelCode(const httplib::Request& request, httplib::Response& response)
{
    if (!SessionOf(request))
        return Refuse(response, 401, "请先登录");
    // Read under the request lock, as a save writes it; a read is no request to list.
    TOption* option = Parts_.HotelOption;
    OnLane(request, response, [option](TRequestNote&) { return Dump({{"sn", option->Sn}}); });
}

void TWebConsole::HotelCode(const httplib::Request& request, httplib::Response& response)
{
    if (!ChangingSession(request, response))
        return;
    const std::optional<json> body = JsonBody(request, response);
    if (!body)
        return;
    const std::optional<std::string> sn = TextField(*body, "sn");
    if (!sn)
        return Refuse(response, 400, "请填写酒店序列号");
    TOption* option = Parts_.HotelOption;
    OnLane(request, response, [option, sn = *sn](TRequestNote& note) {
        note.Type = "HotelCode";
        try {
            option->Sn = sn;
            option->Save();
        } catch (const std::runtime_error& e) {
            note.Result = "500";
            return Dump({{"ok", false}, {"message", e.what()}});
        }
        note.Result = "200";
        return Dump({{"ok", true}, {"message", "请重新启动程序,以启用设置的参数！"}});
    });
}

void TWebConsole::Password(const httplib::Request& request, httplib::Response& response)
{
    if (!ChangingSession(request, response))
        return;
    const std::optional<json> body = JsonBody(request, response);
    if (!body)
        return;
    const std::string password = AdminPassword::Trim(TextField(*body, "new").value_or(""));
    if (password != AdminPassword::Trim(TextField(*body, "again").value_or("")))
        return Refuse(response, 400, "您两次输入的密码不一致，请重新输入！");
    std::string hash;
    try {
        // Slow by design: done here, not on the lane.
        hash = AdminPassword::Hash(password);
    } catch (const std::runtime_error& e) {
        return Refuse(response, 500, e.what());
    }
    TSysOption* options = Parts_.SysOption;
    OnLane(request, response, [guard = PasswordMutex_, options, hash](TRequestNote& note) {
        note.Type = "Password";
        try {
            {
                std::lock_guard lock(*guard);
                // In force at once, even when the save below fails, as in the window.
                options->Password = hash;
            }
            options->Save();
        } catch (const std::runtime_error& e) {
            note.Result = "500";
            return Dump({{"ok", false}, {"message", e.what()}});
        }
        note.Result = "200";
        return Dump({{"ok", true}, {"message", "管理员密码更改成功！"}});
    });
}
