// The web console over real TCP on 127.0.0.1, beside a real listener on its request lane, with a
// device that notes its calls, real INI and log files, and a clock the tests move.
#include "web/WebConsole.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "server/InterfaceRun.h"
#include "server/LoginThrottle.h"
#include "settings/OperatorSettings.h"
#include "settings/SysOption.h"
#include "store/AdminPassword.h"
#include "store/DoorlockRecordManager.h"
#include "store/LogFile.h"
#include "support/MetricsText.h"
#include "support/RecordingDoorlock.h"
#include "support/SqliteFile.h"
#include "support/TcpClient.h"
#include "support/TempDir.h"
#include "web/PageFiles.h"

#include "LateThreads.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const std::string& PasswordHash()
{
    static const std::string hash = AdminPassword::Hash("secret");
    return hash;
}

/// The bytes of `name` under web/pages/ in the sources.
std::string PageFileText(const std::string& name)
{
    std::ifstream file(std::filesystem::path(LOCKGATE_PAGES_DIR) / name, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

/// The status code of the answer to `request`, sent from local address `from` on a connection of
/// its own; 0 when none came.
int RawStatus(const std::string& from, int port, const std::string& request)
{
    TcpClient client(from, "127.0.0.1", static_cast<uint16_t>(port));
    client.Send(request);
    const std::optional<std::string> answer = client.ReceiveAll();
    return answer && answer->starts_with("HTTP/1.1 ") ? std::atoi(answer->c_str() + 9) : 0;
}

std::string LoginRequest(int port, const std::string& password)
{
    const std::string body = "password=" + password;
    return "POST /login HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port)
           + "\r\nContent-Type: application/x-www-form-urlencoded\r\nConnection: close\r\nContent-Length: "
           + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TWebSetting Loopback()
{
    TWebSetting setting;
    setting.Port = 0; // any free port
    return setting;
}

class WebConsoleTest : public ::testing::Test {
protected:
    WebConsoleTest()
    {
        Operator.Load();
        Options->DoorlockPortNo = 0;
        Device->OpenPort();
        Context.Device = Device;
        Context.Options = Options;
        Context.Log = std::make_shared<TLogFile>(Dir.File("today.LOG"));
    }
    ~WebConsoleTest() override
    {
        if (Run)
            Run->Stop();
    }

    void Start(TWebSetting setting = Loopback(), TPeerList peers = {})
    {
        TWebConsoleParts parts;
        parts.Setting = std::move(setting);
        parts.AllowedPeers = std::move(peers);
        parts.Operator = &Operator;
        parts.Log = Context.Log;
        parts.LogFileName = Dir.File("today.LOG");
        parts.Now = [this] {
            ++ClockReads;
            return Epoch + std::chrono::seconds(Elapsed.load());
        };
        parts.LaneWait = LaneWait;
        parts.Limits = Limits;
        Console = std::make_shared<TWebConsole>(std::move(parts));
        Run = std::make_unique<TInterfaceRun>(TInterfaceKind::Doorlock, Context, RequestLock,
                                              TRunOutput{[this](const std::string& line) { Lines.push_back(line); },
                                                         [](const std::string&) {}},
                                              TServeSetting{}, TRunCompanions{Console});
        ASSERT_TRUE(Run->Start());
    }

    httplib::Client Client() const
    {
        httplib::Client client("127.0.0.1", Console->Port());
        client.set_read_timeout(10, 0);
        return client;
    }

    httplib::Result LoginWith(const std::string& password)
    {
        return Client().Post("/login", httplib::Params{{"password", password}});
    }

    /// Logs in: the session cookie as a Cookie header gives it.
    std::string Login()
    {
        const httplib::Result result = LoginWith("secret");
        EXPECT_EQ(result->status, 303);
        const std::string cookie = result->get_header_value("Set-Cookie");
        return cookie.substr(0, cookie.find(';'));
    }

    httplib::Result Get(const std::string& path, const std::string& cookie, bool poll = false)
    {
        httplib::Headers headers{{"Cookie", cookie}};
        if (poll)
            headers.emplace("X-Lockgate-Poll", "1");
        return Client().Get(path.c_str(), headers);
    }

    json Status(const std::string& cookie)
    {
        const httplib::Result result = Get("/api/status", cookie);
        EXPECT_EQ(result->status, 200);
        return json::parse(result->body);
    }

    httplib::Result Post(const std::string& path, const std::string& cookie, const std::string& csrf,
                         const json& body = json::object())
    {
        httplib::Headers headers{{"Cookie", cookie}};
        if (!csrf.empty())
            headers.emplace("X-Lockgate-CSRF", csrf);
        return Client().Post(path.c_str(), headers, body.dump(), "application/json");
    }

    TempDir Dir;
    std::mutex RequestLock;
    std::shared_ptr<RecordingDoorlock> Device = std::make_shared<RecordingDoorlock>();
    std::shared_ptr<TSysOption> Options = std::make_shared<TSysOption>(Dir.File("Option.ini"));
    /// The installation's password, stored hashed: no file holds one before a change.
    TOperatorSettings Operator{Dir.File("Option.ini"), PasswordHash()};
    TCardContext Context;
    const std::chrono::steady_clock::time_point Epoch = std::chrono::steady_clock::now();
    /// Seconds since Epoch on the console's clock.
    std::atomic<int64_t> Elapsed = 0;
    /// How often the console has read its clock: a request that checks its session reads it.
    std::atomic<int> ClockReads = 0;
    std::chrono::milliseconds LaneWait{30000};
    TFrontLimits Limits;
    std::vector<std::string> Lines;
    std::shared_ptr<TWebConsole> Console;
    std::unique_ptr<TInterfaceRun> Run;
};

const char* const ChangingPaths[] = {"/api/readcard", "/api/erasecard", "/api/issuecard",
                                     "/api/hotelcode", "/api/password",  "/logout"};

TEST_F(WebConsoleTest, TheRightPasswordStartsASessionWithAStrictCookieAndAWrongOneDoesNot)
{
    Start();
    EXPECT_EQ(Lines.back(), "网页控制台: http://127.0.0.1:" + std::to_string(Console->Port()) + "/");
    const std::string loginPage = Client().Get("/")->body;
    EXPECT_NE(loginPage.find("action=\"/login\""), std::string::npos);
    EXPECT_EQ(loginPage.find("明文"), std::string::npos);

    const httplib::Result wrong = LoginWith("secreT");
    EXPECT_EQ(wrong->status, 401);
    EXPECT_NE(wrong->body.find("密码错误！"), std::string::npos);
    EXPECT_FALSE(wrong->has_header("Set-Cookie"));

    const httplib::Result right = LoginWith(" secret ");
    EXPECT_EQ(right->status, 303);
    EXPECT_EQ(right->get_header_value("Location"), "/");
    const std::string cookie = right->get_header_value("Set-Cookie");
    EXPECT_TRUE(std::regex_match(cookie, std::regex("lockgate_session=[0-9a-f]{64}; Path=/; HttpOnly; SameSite=Strict")))
        << cookie;
    const std::string session = cookie.substr(0, cookie.find(';'));
    EXPECT_NE(Get("/", session)->body.find("data-page=\"status\""), std::string::npos);
    EXPECT_NE(Login(), session);
    EXPECT_EQ(Get("/api/status", "lockgate_session=" + std::string(64, '0'))->status, 401);
}

TEST(ConsolePageFiles, EveryFileUnderPagesIsBuiltInAsItIs)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(LOCKGATE_PAGES_DIR))
        names.push_back(entry.path().filename().string());
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names)
        EXPECT_EQ(PageFile(name), PageFileText(name)) << name;
    EXPECT_EQ(PageFiles.size(), names.size());
}

TEST_F(WebConsoleTest, EveryPageIsServedFromItsFileWithItsType)
{
    Start();
    const std::string html = "text/html; charset=utf-8";
    // The login form without a message or a warning: its file without the lines they would fill.
    std::istringstream lines(PageFileText("login.html"));
    std::string login;
    for (std::string line; std::getline(lines, line);)
        if (line.find("{{") == std::string::npos)
            login += line + "\n";
    const std::tuple<const char*, std::string, std::string> whole[] = {
        {"/app.js", PageFileText("app.js"), "text/javascript"},
        {"/app.css", PageFileText("app.css"), "text/css"},
        {"/", login, html},
        {"/log", login, html},
    };
    for (const auto& [path, body, type] : whole) {
        const httplib::Result answer = Client().Get(path);
        ASSERT_TRUE(answer) << path;
        EXPECT_EQ(answer->status, 200) << path;
        EXPECT_EQ(answer->get_header_value("Content-Type"), type) << path;
        EXPECT_EQ(answer->body, body) << path;
    }

    const std::string session = Login();
    const std::pair<const char*, const char*> framed[] = {
        {"/", "status.html"}, {"/test", "test.html"}, {"/settings", "settings.html"}, {"/log", "log.html"}};
    for (const auto& [path, file] : framed) {
        const httplib::Result answer = Get(path, session);
        ASSERT_TRUE(answer) << path;
        EXPECT_EQ(answer->status, 200) << path;
        EXPECT_EQ(answer->get_header_value("Content-Type"), html) << path;
        EXPECT_NE(answer->body.find(PageFileText(file)), std::string::npos) << path;
        EXPECT_EQ(answer->body.find("{{"), std::string::npos) << path;
    }
}

TEST_F(WebConsoleTest, PlainHttpBeyondLoopbackSaysThatPasswordsCrossTheNetworkInTheClear)
{
    const std::string warning = "注意：网页控制台没有使用 HTTPS，密码以明文在网络上传送。";
    TWebSetting everywhere = Loopback();
    everywhere.ListenAddress = "0.0.0.0";
    Start(everywhere);
    EXPECT_EQ(Lines.back(), warning);
    EXPECT_NE(Client().Get("/")->body.find(warning), std::string::npos);
    EXPECT_NE(Get("/test", Login())->body.find(warning), std::string::npos);
    EXPECT_EQ(Status(Login())["passwordsInClear"], true);
}

TEST_F(WebConsoleTest, EveryAnswerCarriesTheSecurityHeaders)
{
    Start();
    const std::string session = Login();
    std::vector<httplib::Result> answers;
    for (const char* path : {"/", "/test", "/app.js", "/app.css", "/healthz", "/metrics", "/api/status", "/nothing"})
        answers.push_back(Get(path, session));
    answers.push_back(LoginWith("wrong"));
    answers.push_back(Post("/api/readcard", session, ""));
    for (const httplib::Result& answer : answers) {
        ASSERT_TRUE(answer);
        SCOPED_TRACE(answer->status);
        EXPECT_EQ(answer->get_header_value("Content-Security-Policy"), "default-src 'self'; frame-ancestors 'none'");
        EXPECT_EQ(answer->get_header_value("X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(answer->get_header_value("Referrer-Policy"), "no-referrer");
    }
}

TEST_F(WebConsoleTest, MoreThanFiveWrongPasswordsAMinuteAreRefusedUntilTheMinuteEnds)
{
    Start();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(LoginWith("guess" + std::to_string(i))->status, 401);
    EXPECT_EQ(LoginWith("secret")->status, 429);
    Elapsed = 59;
    EXPECT_EQ(LoginWith("secret")->status, 429);
    Elapsed = 60;
    EXPECT_EQ(LoginWith("secret")->status, 303);
}

TEST_F(WebConsoleTest, ChangesNeedASessionAndItsCsrfToken)
{
    Start();
    const std::string session = Login();
    const std::string otherCsrf = Status(Login())["csrf"];
    for (const char* path : ChangingPaths) {
        SCOPED_TRACE(path);
        EXPECT_EQ(Post(path, "", otherCsrf)->status, 401);
        EXPECT_EQ(Post(path, session, "")->status, 403);
        EXPECT_EQ(Post(path, session, otherCsrf)->status, 403);
    }
    EXPECT_EQ(Device->Calls, std::vector<std::string>{"OpenPort"});
    EXPECT_FALSE(Dir.Exists("Option.ini"));
    EXPECT_EQ(Get("/api/status", session)->status, 200);
}

TEST_F(WebConsoleTest, ASessionEndsAfterThirtyMinutesWithoutUseOrAtLogout)
{
    Start();
    const std::string session = Login();
    Elapsed = 29 * 60;
    EXPECT_EQ(Get("/api/status", session)->status, 200);
    // The status page's own refresh is no use.
    Elapsed = 58 * 60;
    EXPECT_EQ(Get("/api/status", session, true)->status, 200);
    Elapsed = 59 * 60;
    EXPECT_EQ(Get("/api/status", session, true)->status, 401);
    EXPECT_NE(Get("/", session)->body.find("action=\"/login\""), std::string::npos);

    const std::string next = Login();
    const httplib::Result out = Post("/logout", next, Status(next)["csrf"]);
    EXPECT_EQ(out->status, 200);
    EXPECT_EQ(out->get_header_value("Set-Cookie"), "lockgate_session=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict");
    EXPECT_EQ(Get("/api/status", next)->status, 401);
}

TEST_F(WebConsoleTest, CardOperationsGoOnTheRequestLaneAndShowInTheStatusAndMetrics)
{
    Device->Lock = &RequestLock;
    Start();
    const std::string session = Login();
    const std::string csrf = Status(session)["csrf"];

    EXPECT_EQ(json::parse(Post("/api/readcard", session, csrf)->body),
              (json{{"resultCode", "200"}, {"message", "读卡成功，卡号为：439041101"}, {"cardNo", 439041101}}));
    const httplib::Result issued = Post("/api/issuecard", session, csrf,
                                        {{"room", "305"},
                                         {"checkIn", "2026-12-01 12:00:00"},
                                         {"checkOut", "2026-12-03 12:00:00"},
                                         {"copy", true},
                                         {"guest", "李四"}});
    EXPECT_EQ(json::parse(issued->body)["message"], "房间(305)发卡成功");
    ASSERT_EQ(Device->Issues.size(), 1u);
    EXPECT_EQ(Device->Issues[0].RoomCode, "305");
    EXPECT_EQ(Device->Issues[0].GuestName, "李四");
    EXPECT_TRUE(Device->Issues[0].IsCopy);
    EXPECT_EQ(FormatDateTime(Device->Issues[0].EndTime), "2026-12-03 12:00:00");
    Device->Succeeds = false;
    EXPECT_EQ(json::parse(Post("/api/erasecard", session, csrf)->body),
              (json{{"resultCode", "500"}, {"message", "注销卡失败"}, {"cardNo", 0}}));
    Device->Succeeds = true;
    // A PMS's request on the XML port is noted beside them.
    ASSERT_TRUE(Exchange(Run->Listener().Port(), "<r type=\"ReadCard\"/>"));

    for (const std::string& call : Device->Calls)
        EXPECT_EQ(call.find("without the lock"), std::string::npos) << call;
    const json status = Status(session);
    EXPECT_EQ(status["requestsToday"], 4);
    EXPECT_EQ(status["listening"], true);
    EXPECT_EQ(status["encoderOpen"], true);
    const json& recent = status["recent"];
    ASSERT_EQ(recent.size(), 4u);
    const std::tuple<const char*, const char*, const char*, const char*> expected[] = {
        {"ReadCard", "", "200", "xml"},
        {"EraseCard", "", "500", "console"},
        {"IssueCard", "305", "200", "console"},
        {"ReadCard", "", "200", "console"}};
    for (size_t i = 0; i < recent.size(); ++i) {
        const auto& [type, room, result, source] = expected[i];
        EXPECT_EQ(recent[i]["type"], type) << i;
        EXPECT_EQ(recent[i]["room"], room) << i;
        EXPECT_EQ(recent[i]["result"], result) << i;
        EXPECT_EQ(recent[i]["ok"], result == std::string("200")) << i;
        EXPECT_EQ(recent[i]["source"], source) << i;
        EXPECT_EQ(recent[i]["peer"], "127.0.0.1") << i;
    }

    const httplib::Result scraped = Client().Get("/metrics");
    ASSERT_TRUE(scraped);
    EXPECT_EQ(ProblemsOfMetricsText(scraped->body), std::vector<std::string>{});
    for (const char* line : {
             "lockgate_up 1\n",
             "lockgate_requests_total{source=\"console\",type=\"ReadCard\",result=\"ok\",code=\"200\"} 1\n",
             "lockgate_requests_total{source=\"xml\",type=\"ReadCard\",result=\"ok\",code=\"200\"} 1\n",
             "lockgate_requests_total{source=\"console\",type=\"EraseCard\",result=\"failed\",code=\"500\"} 1\n",
             "lockgate_request_seconds_count{source=\"console\",type=\"IssueCard\"} 1\n",
             "lockgate_request_seconds_bucket{source=\"xml\",type=\"ReadCard\",le=\"+Inf\"} 1\n",
             "lockgate_store_failures_total 0\n",
         })
        EXPECT_NE(scraped->body.find(line), std::string::npos) << line << scraped->body;
}

TEST_F(WebConsoleTest, AnIssueItCannotReadIsRefusedBeforeTheDevice)
{
    Start();
    const std::string session = Login();
    const std::string csrf = Status(session)["csrf"];
    const std::pair<std::string, std::string> cases[] = {
        {"[1]", "请求内容不是 JSON 对象"},
        {"{\"room\":", "请求内容不是 JSON 对象"},
        {R"({"checkIn":"2026-12-01 12:00:00","checkOut":"2026-12-03 12:00:00"})", "请填写房号"},
        {R"({"room":"1","checkIn":"2026-02-30 12:00:00","checkOut":"2026-12-03 12:00:00"})",
         "\"2026-02-30 12:00:00\" 不是 YYYY-MM-DD HH:MM:SS 形式的时间"},
        {R"({"room":"1","checkIn":"2026-12-01 12:00:00"})", "\"\" 不是 YYYY-MM-DD HH:MM:SS 形式的时间"},
        {R"({"room":"1","checkIn":"2026-12-03 12:00:00","checkOut":"2026-12-03 11:59:59"})",
         "结束时间 2026-12-03 11:59:59 早于起始时间 2026-12-03 12:00:00，没有写卡"},
    };
    for (const auto& [body, message] : cases) {
        const httplib::Result answer = Client().Post(
            "/api/issuecard", {{"Cookie", session}, {"X-Lockgate-CSRF", csrf}}, body, "application/json");
        EXPECT_EQ(answer->status, 400) << body;
        EXPECT_EQ(json::parse(answer->body)["message"], message) << body;
    }
    EXPECT_TRUE(Device->Issues.empty());
    // A body past the limit is not even read.
    EXPECT_EQ(Post("/api/issuecard", session, csrf, {{"room", std::string(100000, '1')}})->status, 413);
}

const json TestIssue = {{"room", "305"}, {"checkIn", "2026-12-01 12:00:00"}, {"checkOut", "2026-12-03 12:00:00"}};

// A browser told that the encoder was busy was told the truth: its erase never happens later.
TEST_F(WebConsoleTest, AnEraseAnsweredBusyLeavesTheCardOnTheEncoderOnceTheLaneFrees)
{
    LaneWait = 200ms;
    Start();
    const std::string session = Login();
    const std::string csrf = Status(session)["csrf"];
    {
        // As a request stuck in the encoder would, the test holds the lane.
        const std::lock_guard held(RequestLock);
        const httplib::Result busy = Post("/api/erasecard", session, csrf);
        ASSERT_TRUE(busy);
        EXPECT_EQ(busy->status, 503);
        EXPECT_EQ(json::parse(busy->body)["message"], "设备忙或服务已停止，操作的结果未知");
    }
    // Once a later request is answered, everything carried before it has had its turn.
    ASSERT_TRUE(Exchange(Run->Listener().Port(), "<r type=\"ReadCard\"/>"));
    EXPECT_EQ(Device->Calls, (std::vector<std::string>{"OpenPort", "ReadCard"}));
    const json recent = Status(session)["recent"];
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent[0]["type"], "ReadCard");
}

// A stop answers the browsers waiting on the lane at once: the erase queued behind a card being
// written never happens, and the card being written is finished, its answer dropped.
TEST_F(WebConsoleTest, AStopAnswersTheBrowsersOnTheLaneAtOnceAndTheirQueuedJobsNeverRun)
{
    std::promise<void> writing;
    std::promise<void> release;
    Device->DuringIssue = [&writing, released = release.get_future().share()] {
        writing.set_value();
        released.wait();
    };
    Start();
    const std::string session = Login();
    const std::string csrf = Status(session)["csrf"];
    std::future<httplib::Result> issue =
        std::async(std::launch::async, [&] { return Post("/api/issuecard", session, csrf, TestIssue); });
    writing.get_future().wait();
    const int reads = ClockReads;
    std::future<httplib::Result> erase =
        std::async(std::launch::async, [&] { return Post("/api/erasecard", session, csrf); });
    while (ClockReads == reads) // until the console has the erase in hand
        std::this_thread::sleep_for(1ms);
    std::future<bool> stopped = std::async(std::launch::async, [this] { return Run->Stop(); });

    const bool answered = erase.wait_for(10s) == std::future_status::ready
                          && issue.wait_for(10s) == std::future_status::ready;
    EXPECT_TRUE(answered) << "a browser still waits while the card is written";
    release.set_value();
    EXPECT_TRUE(stopped.get());
    for (std::future<httplib::Result>* result : {&issue, &erase}) {
        const httplib::Result told = result->get();
        ASSERT_TRUE(told);
        EXPECT_EQ(told->status, 503);
    }
    EXPECT_EQ(Device->Calls, (std::vector<std::string>{"OpenPort", "IssueCard"}));
}

// A fault of the program in an operation is told to the browser, the journal and standard error,
// and the lane goes on.
TEST_F(WebConsoleTest, AnOperationThatBreaksIsAnswered500AndNoted)
{
    Device->DuringIssue = [] { throw std::runtime_error("the encoder broke"); };
    Start();
    const std::string session = Login();
    const std::string csrf = Status(session)["csrf"];
    testing::internal::CaptureStderr();
    const httplib::Result broken = Post("/api/issuecard", session, csrf, TestIssue);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "lockgate: a console operation failed: the encoder broke\n");
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->status, 500);
    EXPECT_EQ(json::parse(broken->body)["message"], "内部错误：the encoder broke");
    EXPECT_EQ(Post("/api/readcard", session, csrf)->status, 200);
    const json recent = Status(session)["recent"];
    ASSERT_EQ(recent.size(), 2u);
    EXPECT_EQ(recent[1]["type"], "IssueCard");
    EXPECT_EQ(recent[1]["result"], "500");
}

// A change is checked before anything is saved, saved before it is in force, and told in the log
// with the browser's address but never the password; a new password ends the other sessions.
TEST_F(WebConsoleTest, SettingsChangesAreCheckedSavedAndTold)
{
    Start();
    const std::string session = Login();
    const std::string other = Login();
    const std::string csrf = Status(session)["csrf"];
    const std::string sn(40, '7');
    const httplib::Result shortCode = Post("/api/hotelcode", session, csrf, {{"sn", sn.substr(1)}});
    EXPECT_EQ(shortCode->status, 400);
    EXPECT_EQ(json::parse(shortCode->body)["message"], "酒店序列号必须是40位，未保存");
    EXPECT_FALSE(Dir.Exists("Option.ini"));
    EXPECT_EQ(json::parse(Post("/api/hotelcode", session, csrf, {{"sn", sn}})->body),
              (json{{"ok", true}, {"message", "请重新启动程序,以启用设置的参数！"}}));
    EXPECT_EQ(Dir.Read("Option.ini"), "[DoorlockOption]\r\nSn=" + sn + "\r\n");
    EXPECT_EQ(json::parse(Get("/api/hotelcode", session)->body), (json{{"sn", sn}}));
    EXPECT_EQ(Get("/api/hotelcode", "")->status, 401);

    const struct {
        json body;
        int status;
        const char* message;
    } refused[] = {
        {{{"current", "secret"}, {"new", "abc"}, {"again", "abd"}}, 400, "您两次输入的密码不一致，请重新输入！"},
        {{{"current", "secret"}, {"new", " \t"}, {"again", ""}}, 400, "新密码不能为空"},
        {{{"current", "secreT"}, {"new", "door 2"}, {"again", "door 2"}}, 403, "当前密码错误！"},
        {{{"new", "door 2"}, {"again", "door 2"}}, 403, "当前密码错误！"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.body.dump());
        const httplib::Result answer = Post("/api/password", session, csrf, c.body);
        EXPECT_EQ(answer->status, c.status);
        EXPECT_EQ(json::parse(answer->body)["message"], c.message);
    }
    EXPECT_EQ(Dir.Read("Option.ini"), "[DoorlockOption]\r\nSn=" + sn + "\r\n");
    EXPECT_EQ(Get("/api/status", other)->status, 200);

    EXPECT_EQ(json::parse(Post("/api/password", session, csrf,
                               {{"current", " secret"}, {"new", "door 2"}, {"again", "door 2 "}})
                              ->body),
              (json{{"ok", true}, {"message", "管理员密码更改成功！"}}));
    EXPECT_NE(Dir.Read("Option.ini").find("Password=$argon2id$"), std::string::npos);
    EXPECT_EQ(LoginWith("secret")->status, 401);
    EXPECT_EQ(LoginWith("door 2")->status, 303);
    EXPECT_EQ(Get("/api/status", other)->status, 401);
    // Nothing of the password reaches the browser or the log.
    const std::string status = Get("/api/status", session)->body;
    EXPECT_EQ(status.find("argon2"), std::string::npos);
    EXPECT_EQ(status.find("door 2"), std::string::npos);
    const std::string log = Dir.Read("today.LOG");
    EXPECT_NE(log.find("酒店序列号已更改（来自 127.0.0.1），保存在 " + Dir.File("Option.ini")), std::string::npos);
    EXPECT_NE(log.find("管理员密码已更改（来自 127.0.0.1），保存在 " + Dir.File("Option.ini")), std::string::npos);
    EXPECT_EQ(log.find("argon2"), std::string::npos);
    EXPECT_EQ(log.find("door 2"), std::string::npos);
}

// A password changed in the window ends the console's sessions as well: they were let in under the
// old one. A login with the new one is in.
TEST_F(WebConsoleTest, APasswordChangedInTheWindowEndsTheConsolesSessions)
{
    Start();
    const std::string session = Login();
    ASSERT_EQ(Get("/api/status", session)->status, 200);
    Operator.ChangePassword(AdminPassword::Hash("door 2"), "窗口", *Context.Log);
    EXPECT_EQ(Get("/api/status", session)->status, 401);
    const httplib::Result again = LoginWith("door 2");
    ASSERT_EQ(again->status, 303);
    const std::string cookie = again->get_header_value("Set-Cookie");
    EXPECT_EQ(Get("/api/status", cookie.substr(0, cookie.find(';')))->status, 200);
}

// A session guesses the current password no faster than a login may: wrong ones count against
// the address's login limit.
TEST_F(WebConsoleTest, WrongCurrentPasswordsCountAgainstTheLoginLimit)
{
    Start();
    const std::string session = Login();
    const std::string csrf = Status(session)["csrf"];
    for (int i = 0; i < TLoginThrottle::MaxFailures; ++i)
        EXPECT_EQ(Post("/api/password", session, csrf, {{"current", "guess"}, {"new", "x"}, {"again", "x"}})->status,
                  403);
    EXPECT_EQ(Post("/api/password", session, csrf, {{"current", "secret"}, {"new", "x"}, {"again", "x"}})->status, 429);
    EXPECT_EQ(LoginWith("secret")->status, 429);
}

// What cannot be saved is not in force: the old password still logs in, the old code still shows,
// and nobody is logged out.
TEST_F(WebConsoleTest, AChangeThatCannotBeSavedIsNotInForceAndTheAnswerSaysWhy)
{
    Start();
    const std::string session = Login();
    const std::string other = Login();
    const std::string csrf = Status(session)["csrf"];
    // A folder where the file should be: nothing can be written there.
    std::filesystem::create_directory(Dir.File("Option.ini"));
    const json notSaved = {{"ok", false},
                           {"message", "保存失败，原设置仍然有效：Unable to write to " + Dir.File("Option.ini")}};
    EXPECT_EQ(json::parse(Post("/api/password", session, csrf,
                               {{"current", "secret"}, {"new", "door 2"}, {"again", "door 2"}})
                              ->body),
              notSaved);
    EXPECT_EQ(json::parse(Post("/api/hotelcode", session, csrf, {{"sn", std::string(40, '7')}})->body), notSaved);
    EXPECT_EQ(LoginWith("door 2")->status, 401);
    EXPECT_EQ(LoginWith("secret")->status, 303);
    EXPECT_EQ(Get("/api/status", other)->status, 200);
    EXPECT_EQ(json::parse(Get("/api/hotelcode", session)->body), (json{{"sn", ""}}));
    EXPECT_NE(Dir.Read("today.LOG").find("管理员密码更改失败（来自 127.0.0.1），未生效：Unable to write to "),
              std::string::npos);
}

TEST_F(WebConsoleTest, TodaysLogIsSentAsPlainText)
{
    Start();
    Context.Log->WriteLine("<script>alert(1)</script> 读卡成功");
    const std::string session = Login();
    const httplib::Result log = Get("/api/log", session);
    EXPECT_EQ(log->get_header_value("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_NE(log->body.find(" <script>alert(1)</script> 读卡成功\r\n"), std::string::npos);
    EXPECT_EQ(Get("/api/log", "")->status, 401);
    EXPECT_EQ(log->get_header_value("X-Lockgate-Log-File"), "today.LOG");
}

// However long the run's log has grown, the page gets its last 2,000 lines, each whole.
TEST_F(WebConsoleTest, TheLogPageGetsTheLastTwoThousandWholeLinesOfTheRunsLog)
{
    Start();
    const std::string session = Login();
    const auto lines = [](int from, int to, size_t width, bool lastBreak) {
        std::string text;
        for (int i = from; i <= to; ++i) {
            const std::string number = std::to_string(i);
            text += "line " + number + std::string(width - std::min(width, number.size()), '.') + "\r\n";
        }
        if (!lastBreak)
            text.resize(text.size() - 2);
        return text;
    };
    struct Case {
        int count;
        size_t width;
        bool lastBreak;
        std::string served;
    };
    const Case cases[] = {
        {3, 1, true, lines(1, 3, 1, true)},
        {2000, 1, true, lines(1, 2000, 1, true)},
        {2001, 1, true, lines(2, 2001, 1, true)},
        {70000, 1, true, lines(68001, 70000, 1, true)},
        {70000, 1, false, lines(68001, 70000, 1, false)},
        // Lines of 3,007 bytes: the 1,394 whole ones that 4 MiB holds.
        {3000, 3000, true, lines(1607, 3000, 3000, true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " lines of " + std::to_string(c.width));
        Dir.Write("today.LOG", lines(1, c.count, c.width, c.lastBreak));
        const httplib::Result log = Get("/api/log", session);
        ASSERT_TRUE(log);
        // Where it starts and how long it is say what went wrong; the whole is compared too.
        EXPECT_EQ(log->body.substr(0, 12), c.served.substr(0, 12));
        EXPECT_EQ(log->body.size(), c.served.size());
        EXPECT_TRUE(log->body == c.served);
    }
    std::filesystem::remove(Dir.File("today.LOG"));
    EXPECT_EQ(Get("/api/log", session)->body, "");
}

// What a monitor and the status page are told, as the encoder and the record store are now: an
// encoder that gives no answer and a store that cannot keep records are not healthy, while
// records are kept.
TEST_F(WebConsoleTest, HealthAndStatusTellTheEncoderAndTheRecordStoreAsTheyAreNow)
{
    CreateDatabase(Dir.File("Client.db"));
    auto records = std::make_shared<TDoorlockRecordManager>(Context.Log);
    records->OpenDatabase(Dir.File("Client.db"));
    Context.Records = records;
    Options->SaveDoorlockRecord = true;
    Start();
    const std::string session = Login();
    SqliteFile raw(Dir.File("Client.db"));
    const auto addRecord = [&records] { records->AddIssueCardRecord("R", "1", "101", 1, 0, 0, 0, false, "", 0); };
    struct Case {
        const char* what;
        std::function<void()> change;
        std::string health; // "" = healthy
        json database;
    };
    const Case cases[] = {
        {"all well", [] {}, "", "open"},
        {"no answer", [this] { Device->Unanswered = "发卡器未连接"; }, "发卡器没有应答：发卡器未连接", "open"},
        {"answers again", [this] { Device->Unanswered.clear(); }, "", "open"},
        {"a write fails",
         [&] {
             raw.Exec("alter table T_IssueCardRecord rename to Moved");
             addRecord();
         },
         "数据库最近一次写入失败，发卡记录无法保存", "writeFailed"},
        {"records not kept", [this] { Options->SaveDoorlockRecord = false; }, "", "writeFailed"},
        {"kept in the native database", [this] { Options->UseNativeDoorlockDb = true; },
         "数据库最近一次写入失败，发卡记录无法保存", "writeFailed"},
        {"a write succeeds",
         [&] {
             raw.Exec("alter table Moved rename to T_IssueCardRecord");
             addRecord();
         },
         "", "open"},
        {"not open", [&] { records->OpenDatabase(Dir.File("missing.db")); }, "数据库未打开，发卡记录无法保存",
         "notOpen"},
        {"encoder closed", [this] { Device->ClosePort(); }, "发卡器未打开", "notOpen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        const httplib::Result health = Client().Get("/healthz");
        ASSERT_TRUE(health);
        EXPECT_EQ(health->status, c.health.empty() ? 200 : 503);
        EXPECT_EQ(health->body, (c.health.empty() ? "ok" : c.health) + "\n");
        const std::string healthy = std::string("\nlockgate_healthy ") + (c.health.empty() ? "1" : "0") + "\n";
        EXPECT_NE(Client().Get("/metrics")->body.find(healthy), std::string::npos);
        const json status = Status(session);
        EXPECT_EQ(status["database"], c.database);
        EXPECT_EQ(status["health"], c.health);
        EXPECT_EQ(status["encoderNotAnswering"], Device->Unanswered);
    }
}

TEST_F(WebConsoleTest, APeerOutsideAllowedPeersIsClosedBeforeAnythingIsRead)
{
    Start(Loopback(), TPeerList::Parse("10.0.0.0/8"));
    TcpClient silent(static_cast<uint16_t>(Console->Port()));
    EXPECT_TRUE(silent.ClosedByServer(2000));
    EXPECT_FALSE(Client().Get("/healthz"));
}

TEST_F(WebConsoleTest, PastItsCapsInTotalAndPerAddressAConnectionIsClosedAtOnce)
{
    Limits.Connections = 12;
    Start();
    const uint16_t port = static_cast<uint16_t>(Console->Port());
    std::vector<std::unique_ptr<TcpClient>> held;
    for (int i = 0; i < Limits.PerAddress; ++i)
        held.push_back(std::make_unique<TcpClient>("127.0.0.1", "127.0.0.1", port));
    EXPECT_TRUE(TcpClient("127.0.0.1", "127.0.0.1", port).ClosedByServer(2000)) << "one address past its cap";
    EXPECT_EQ(RawStatus("127.0.0.2", port, "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"),
              200);
    while (held.size() < Limits.Connections)
        held.push_back(std::make_unique<TcpClient>("127.0.0.3", "127.0.0.1", port));
    EXPECT_TRUE(TcpClient("127.0.0.4", "127.0.0.1", port).ClosedByServer(2000)) << "past the cap in total";
    // The ones let in are served.
    held.front()->Send("GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    const std::optional<std::string> answer = held.front()->ReceiveAll();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->starts_with("HTTP/1.1 200 OK\r\n")) << *answer;
}

// A browser that sends its request a little at a time, a header line or a byte, is cut once the
// request's time is up however often bytes come, and meanwhile holds no thread.
TEST_F(WebConsoleTest, ABrowserThatTricklesIsCutAtItsRequestsDeadlineAndHoldsNoThread)
{
    Limits.RequestRead = 1500ms;
    Start();
    const uint16_t port = static_cast<uint16_t>(Console->Port());
    const std::string head = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    std::vector<std::unique_ptr<TcpClient>> slow;
    std::atomic<bool> done = false;
    std::vector<std::thread> senders;
    for (int i = 0; i < 6; ++i) {
        slow.push_back(std::make_unique<TcpClient>(port));
        const bool byteWise = i % 2 == 0;
        senders.emplace_back([&done, client = slow.back().get(), byteWise, head] {
            for (size_t sent = 0; !done && sent < 100; ++sent) {
                client->Send(byteWise ? head.substr(sent % head.size(), 1)
                                      : "X-Slow: " + std::to_string(sent) + "\r\n");
                std::this_thread::sleep_for(byteWise ? 100ms : 300ms);
            }
        });
    }
    httplib::Client quick("127.0.0.1", Console->Port());
    quick.set_read_timeout(1, 0);
    const httplib::Result health = quick.Get("/healthz");
    EXPECT_TRUE(health && health->status == 200) << "a trickling browser holds a serving thread";
    for (const std::unique_ptr<TcpClient>& client : slow)
        EXPECT_TRUE(client->ClosedByServer(3000)) << "still open past its request's deadline";
    done = true;
    for (std::thread& sender : senders)
        sender.join();
}

TEST_F(WebConsoleTest, SilentAndIdleConnectionsHoldNoServingThread)
{
    Limits.PerAddress = 64;
    Start();
    const uint16_t port = static_cast<uint16_t>(Console->Port());
    std::vector<std::unique_ptr<TcpClient>> silent;
    for (int i = 0; i < 50; ++i)
        silent.push_back(std::make_unique<TcpClient>(port));
    std::vector<std::unique_ptr<httplib::Client>> idle;
    for (int i = 0; i < 8; ++i) {
        idle.push_back(std::make_unique<httplib::Client>("127.0.0.1", port));
        idle.back()->set_keep_alive(true);
        ASSERT_TRUE(idle.back()->Get("/healthz"));
    }
    httplib::Client quick("127.0.0.1", port);
    quick.set_read_timeout(1, 0);
    for (const char* path : {"/healthz", "/"}) {
        const httplib::Result answer = quick.Get(path);
        EXPECT_TRUE(answer && answer->status == 200) << path;
    }
    // Two requests sent at once on one connection are both answered, in turn.
    TcpClient pipelined(port);
    pipelined.Send("GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                   "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    const std::optional<std::string> answers = pipelined.ReceiveAll();
    ASSERT_TRUE(answers);
    EXPECT_TRUE(std::regex_search(*answers,
                                  std::regex("^HTTP/1.1 200 OK\r\n[^]*\r\n\r\nok\nHTTP/1.1 200 OK\r\n[^]*lockgate_up")))
        << *answers;
}

TEST_F(WebConsoleTest, HealthAndMetricsAnswerWhileBrowsersWaitOnTheLane)
{
    LaneWait = 5s;
    Start();
    const std::string session = Login();
    const std::string csrf = Status(session)["csrf"];
    std::vector<std::future<httplib::Result>> waiting;
    {
        // As a card call stuck in the encoder would, the test holds the lane.
        const std::lock_guard held(RequestLock);
        const int reads = ClockReads;
        for (int i = 0; i < 6; ++i)
            waiting.push_back(std::async(std::launch::async, [&] { return Post("/api/readcard", session, csrf); }));
        while (ClockReads < reads + 4) // until every browser thread waits on the lane
            std::this_thread::sleep_for(1ms);
        httplib::Client monitor("127.0.0.1", Console->Port());
        monitor.set_read_timeout(1, 0);
        for (const char* path : {"/healthz", "/metrics"}) {
            const httplib::Result answer = monitor.Get(path);
            EXPECT_TRUE(answer && answer->status == 200) << path;
        }
    }
    for (std::future<httplib::Result>& browser : waiting) {
        const httplib::Result answer = browser.get();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
    }
}

TEST_F(WebConsoleTest, OnlyAHostTheConsoleServesIsAnswered)
{
    TWebSetting named = Loopback();
    named.Names = {"desk.example"};
    Start(named);
    const std::string port = std::to_string(Console->Port());
    const std::pair<std::string, int> cases[] = {
        {"127.0.0.1:" + port, 200},
        {"127.0.0.1", 200},
        {"LocalHost:" + port, 200},
        {"desk.example:" + port, 200},
        {"desk.example", 200},
        {"evil.example:" + port, 421},
        {"desk.example.evil", 421},
        {"127.0.0.1:1", 421},
        {"127.0.0.2:" + port, 421},
        {"[::1]:" + port, 421},
        {"localhost:" + port + "0", 421},
    };
    for (const auto& [host, status] : cases) {
        const httplib::Result answer = Client().Get("/healthz", {{"Host", host}});
        ASSERT_TRUE(answer) << host;
        EXPECT_EQ(answer->status, status) << host;
        if (status == 421)
            EXPECT_EQ(answer->body, "本控制台不以此名字提供服务：" + host + "\n");
    }
    EXPECT_EQ(RawStatus("127.0.0.1", Console->Port(), "GET /healthz HTTP/1.1\r\nConnection: close\r\n\r\n"), 400);
}

TEST_F(WebConsoleTest, ALoginFromAnotherSiteIsRefusedUncheckedAndUncounted)
{
    Start();
    const std::string own = "http://127.0.0.1:" + std::to_string(Console->Port());
    const httplib::Headers foreign[] = {
        {{"Origin", "http://evil.example"}},
        {{"Origin", "null"}},
        {{"Origin", own}, {"Sec-Fetch-Site", "cross-site"}},
        {{"Sec-Fetch-Site", "same-site"}},
    };
    for (int round = 0; round < 2; ++round)
        for (const httplib::Headers& headers : foreign) {
            const httplib::Result refused = Client().Post("/login", headers, httplib::Params{{"password", "secret"}});
            ASSERT_TRUE(refused);
            EXPECT_EQ(refused->status, 403) << headers.begin()->second;
            EXPECT_FALSE(refused->has_header("Set-Cookie"));
            EXPECT_NE(refused->body.find("登录请求来自其他网站，已拒绝。"), std::string::npos);
        }
    // None of them counted toward the address's five. The console's own page, as a browser without
    // fetch metadata and as Chromium under the no-referrer policy send it:
    const httplib::Headers ownPage{{"Origin", own}};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Client().Post("/login", ownPage, httplib::Params{{"password", "guess"}})->status, 401);
    const httplib::Headers chromium{{"Origin", "null"}, {"Sec-Fetch-Site", "same-origin"}};
    EXPECT_EQ(Client().Post("/login", chromium, httplib::Params{{"password", "secret"}})->status, 303);
}

// Browsers guessing at once are each counted before the slow check of their guess.
TEST_F(WebConsoleTest, GuessesAtOnceAreCountedBeforeTheirCheckSoNoMoreThanFivePass)
{
    Limits.PerAddress = 10;
    Start();
    // The server library sets its parsers up at their first use, unseen by the race detector: once
    // before the threads, and uncounted.
    EXPECT_EQ(LoginWith("secret")->status, 303);
    std::vector<std::future<int>> guesses;
    for (int i = 0; i < 10; ++i)
        guesses.push_back(
            std::async(std::launch::async, [this, i] { return LoginWith("guess" + std::to_string(i))->status; }));
    std::map<int, int> statuses;
    for (std::future<int>& guess : guesses)
        ++statuses[guess.get()];
    EXPECT_EQ(statuses, (std::map<int, int>{{401, 5}, {429, 5}}));
}

TEST_F(WebConsoleTest, ThirtyWrongPasswordsAMinuteFromAllAddressesRefuseEveryone)
{
    Start();
    const int port = Console->Port();
    EXPECT_EQ(RawStatus("127.0.0.9", port, LoginRequest(port, "secret")), 303); // the parsers, as above
    std::vector<std::future<std::vector<int>>> addresses;
    for (int host = 2; host < 8; ++host)
        addresses.push_back(std::async(std::launch::async, [port, host] {
            std::vector<int> statuses;
            for (int i = 0; i < 5; ++i)
                statuses.push_back(RawStatus("127.0.0." + std::to_string(host), port, LoginRequest(port, "guess")));
            return statuses;
        }));
    for (std::future<std::vector<int>>& address : addresses)
        EXPECT_EQ(address.get(), std::vector<int>(5, 401));
    EXPECT_EQ(RawStatus("127.0.0.8", port, LoginRequest(port, "secret")), 429);
    Elapsed = 60;
    EXPECT_EQ(RawStatus("127.0.0.8", port, LoginRequest(port, "secret")), 303);
}

TEST_F(WebConsoleTest, AStopBeforeTheServerThreadRunsIsNotLost)
{
    if (!TLateThreads::Possible())
        GTEST_SKIP() << "this system does not let a test hold its threads back";
    // On a busy machine the console's thread may not have begun when the run stops.
    TWebConsoleParts parts;
    parts.Setting = Loopback();
    parts.Operator = &Operator;
    auto console = std::make_shared<TWebConsole>(parts);
    TInterfaceRun run(TInterfaceKind::Doorlock, Context, RequestLock,
                      {[](const std::string&) {}, [](const std::string&) {}}, {}, TRunCompanions{console});
    std::future<bool> stopped;
    {
        const TLateThreads late(200ms);
        ASSERT_TRUE(run.Start());
        stopped = std::async(std::launch::async, [&run] { return run.Stop(); });
    }
    if (stopped.wait_for(10s) != std::future_status::ready) {
        ADD_FAILURE() << "the stop did not end";
        std::_Exit(1); // the server's thread, accepting for ever, cannot be joined
    }
    EXPECT_TRUE(stopped.get());
}

TEST_F(WebConsoleTest, AConsoleThatCannotServeStopsTheWholeStart)
{
    Start();
    Dir.Write("garbage.pem", "not a certificate");
    TWebSetting taken = Loopback();
    taken.Port = static_cast<uint16_t>(Console->Port());
    TWebSetting badCertificate = Loopback();
    badCertificate.CertFile = badCertificate.KeyFile = Dir.File("garbage.pem");
    const std::pair<TWebSetting, std::string> cases[] = {
        {taken, "网页控制台端口 " + std::to_string(taken.Port) + " 无法使用（127.0.0.1）"},
        {badCertificate, "网页控制台无法使用证书 " + Dir.File("garbage.pem") + " 和私钥 " + Dir.File("garbage.pem")},
    };
    for (const auto& [setting, why] : cases) {
        TWebConsoleParts parts;
        parts.Setting = setting;
        parts.Operator = &Operator;
        std::vector<std::string> lines;
        TInterfaceRun second(TInterfaceKind::Doorlock, Context, RequestLock,
                             {[&lines](const std::string& line) { lines.push_back(line); }, [](const std::string&) {}},
                             {}, TRunCompanions{std::make_shared<TWebConsole>(parts)});
        EXPECT_FALSE(second.Start()) << why;
        EXPECT_FALSE(second.Listener().Active()) << why;
        EXPECT_EQ(lines.back(), "没有在监听：网页控制台无法启动（" + why + "）");
    }
}

TEST_F(WebConsoleTest, WithACertificateItServesHttpsOnlyAndTheCookieIsSecure)
{
    // The certificate and the offered handshakes come from the openssl command (which Windows lacks:
    // there the acceptance run's console, on a certificate made here, serves HTTPS instead).
    if (std::system("openssl version") != 0)
        GTEST_SKIP() << "no openssl command here";
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout "
                                + Dir.File("key.pem") + " -out " + Dir.File("cert.pem") + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    TWebSetting https = Loopback();
    https.CertFile = Dir.File("cert.pem");
    https.KeyFile = Dir.File("key.pem");
    Limits.RequestRead = 1500ms;
    Start(https);
    EXPECT_EQ(Lines.back(), "网页控制台: https://127.0.0.1:" + std::to_string(Console->Port()) + "/");
    // The handshake counts toward the request's time: a browser that never begins it is let go.
    TcpClient silent(static_cast<uint16_t>(Console->Port()));

    httplib::SSLClient client("127.0.0.1", Console->Port());
    client.enable_server_certificate_verification(false);
    const httplib::Result login = client.Post("/login", httplib::Params{{"password", "secret"}});
    ASSERT_TRUE(login);
    EXPECT_EQ(login->status, 303);
    EXPECT_TRUE(login->get_header_value("Set-Cookie").ends_with("; HttpOnly; SameSite=Strict; Secure"));
    EXPECT_EQ(login->get_header_value("Strict-Transport-Security"), "max-age=31536000");
    // Only forward-secret suites that authenticate what they encrypt, and TLS 1.2 or later.
    const std::pair<const char*, bool> offers[] = {
        {"-tls1_3", true},
        {"-tls1_2 -cipher ECDHE-RSA-AES128-GCM-SHA256", true},
        {"-tls1_2 -cipher ECDHE-RSA-CHACHA20-POLY1305", true},
        {"-tls1_2 -cipher ECDHE-RSA-AES128-SHA", false},
        {"-tls1_2 -cipher AES256-GCM-SHA384", false},
        {"-tls1_1 -cipher DEFAULT@SECLEVEL=0", false},
    };
    for (const auto& [offer, taken] : offers) {
        const std::string handshake = "openssl s_client -connect 127.0.0.1:" + std::to_string(Console->Port()) + " "
                                      + offer + " </dev/null >/dev/null 2>&1";
        EXPECT_EQ(std::system(handshake.c_str()) == 0, taken) << offer;
    }
    httplib::Client plain("127.0.0.1", Console->Port());
    plain.set_read_timeout(2, 0);
    EXPECT_FALSE(plain.Get("/healthz"));
    EXPECT_TRUE(silent.ClosedByServer(3000));
}

} // namespace
