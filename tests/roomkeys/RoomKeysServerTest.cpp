// The room-key API over real TCP on 127.0.0.1, beside a real listener on its request lane, with a
// device that notes its calls, a real log file, and a clock the tests move.
#include "roomkeys/RoomKeysServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "server/InterfaceRun.h"
#include "server/RequestJournal.h"
#include "settings/SysOption.h"
#include "store/AdminPassword.h"
#include "store/LogFile.h"
#include "support/RecordingDoorlock.h"
#include "support/TempDir.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const std::string& SecretHash()
{
    static const std::string hash = AdminPassword::Hash("s3cret");
    return hash;
}

const std::string Path = "/fof/v1/hotels/HQ1/roomKeysOutbound";

std::string Basic(const std::string& user, const std::string& secret)
{
    return httplib::make_basic_authentication_header(user, secret).second;
}

std::string KeyBody(const std::string& keyType)
{
    return json{{"keyType", keyType},     {"encoderTerminal", "T1"},
                {"encoderId", "1"},       {"roomKeyType", "HardKey"},
                {"keyUserType", "Guest"}, {"keyRequestTime", "2027-01-03T10:00:00Z"},
                {"roomId", "0101"},       {"keyValidityEnd", "2027-01-05T12:00:00Z"}}
        .dump();
}

/// Gives the run a journal, as the console does, to see what the lane notes.
class JournalCompanion : public TRunCompanion {
public:
    void Start(TInterfaceRun&) override {}
    void Stop() override {}
    std::vector<std::string> Lines() const override { return {}; }
    std::string Unavailable() const override { return {}; }
    std::shared_ptr<TRequestJournal> Journal() const override { return Kept; }
    const std::shared_ptr<TRequestJournal> Kept = std::make_shared<TRequestJournal>();
};

class RoomKeysServerTest : public ::testing::Test {
protected:
    RoomKeysServerTest()
    {
        Options->DoorlockPortNo = 0;
        Device->OpenPort();
        Device->Calls.clear();
        Device->Lock = &RequestLock;
        Context.Device = Device;
        Context.Options = Options;
        Context.Log = std::make_shared<TLogFile>(Dir.File("today.LOG"));
        Setting.User = "pms";
        Setting.SecretHash = SecretHash();
        Setting.HotelId = "HQ1";
    }
    ~RoomKeysServerTest() override
    {
        if (Run)
            Run->Stop();
    }

    void Start()
    {
        TRoomKeysParts parts;
        parts.Setting = Setting;
        parts.Now = [this] { return std::chrono::steady_clock::time_point{} + std::chrono::seconds(Elapsed.load()); };
        Server = std::make_shared<TRoomKeysServer>(std::move(parts));
        Run = std::make_unique<TInterfaceRun>(
            TInterfaceKind::Doorlock, Context, RequestLock,
            TRunOutput{[this](const std::string& line) { Lines.push_back(line); }, [](const std::string&) {}},
            TServeSetting{}, TRunCompanions{Journal, Server});
        ASSERT_TRUE(Run->Start());
    }

    httplib::Client Client() const
    {
        httplib::Client client("127.0.0.1", Server->Port());
        client.set_read_timeout(30, 0);
        return client;
    }

    httplib::Result Post(const std::string& body, const std::string& authorization = Basic("pms", "s3cret"),
                         httplib::Headers extra = {{"x-app-key", "app-1"}}, const std::string& path = Path)
    {
        extra.emplace("Authorization", authorization);
        return Client().Post(path, extra, body, "application/json");
    }

    /// The answers' texts by the device's calls so far.
    size_t DeviceCalls() const
    {
        std::lock_guard lock(const_cast<std::mutex&>(RequestLock));
        return Device->Calls.size();
    }

    TempDir Dir;
    std::shared_ptr<RecordingDoorlock> Device = std::make_shared<RecordingDoorlock>();
    std::shared_ptr<TSysOption> Options = std::make_shared<TSysOption>(Dir.File("Option.ini"));
    TCardContext Context;
    std::mutex RequestLock;
    TRoomKeysSetting Setting;
    std::atomic<int> Elapsed{0};
    std::shared_ptr<JournalCompanion> Journal = std::make_shared<JournalCompanion>();
    std::shared_ptr<TRoomKeysServer> Server;
    std::unique_ptr<TInterfaceRun> Run;
    std::vector<std::string> Lines;
};

TEST_F(RoomKeysServerTest, BasicOrATokenFromTheTokenEndpointLetsThePmsIn)
{
    Start();
    EXPECT_EQ(Lines.back(), "客房钥匙接口正在监听 http://127.0.0.1:" + std::to_string(Server->Port()) + Path);
    const httplib::Result basic = Post(KeyBody("Read"));
    ASSERT_TRUE(basic);
    EXPECT_EQ(basic->status, 201);
    EXPECT_EQ(json::parse(basic->body)["responseCode"], "OK");

    // Client credentials by Basic or in the form body.
    const httplib::Headers byBasic{{"Authorization", Basic("pms", "s3cret")}};
    const std::pair<httplib::Headers, std::string> asks[] = {
        {byBasic, "grant_type=client_credentials"},
        {{}, "grant_type=client_credentials&client_id=pms&client_secret=s3cret"},
    };
    for (const auto& [headers, form] : asks) {
        const httplib::Result token = Client().Post("/oauth/token", headers, form, "application/x-www-form-urlencoded");
        ASSERT_TRUE(token);
        ASSERT_EQ(token->status, 200) << form;
        const json answer = json::parse(token->body);
        EXPECT_EQ(answer["token_type"], "Bearer");
        EXPECT_EQ(answer["expires_in"], 3600);
        const std::string access = answer["access_token"];
        EXPECT_EQ(access.size(), 64u);
        EXPECT_EQ(Post(KeyBody("Read"), "Bearer " + access)->status, 201);
        // An hour later it is gone.
        Elapsed += 3600;
        EXPECT_EQ(Post(KeyBody("Read"), "Bearer " + access)->status, 401);
    }
    EXPECT_EQ(
        Client().Post("/oauth/token", byBasic, "grant_type=password", "application/x-www-form-urlencoded")->status,
        400);
}

TEST_F(RoomKeysServerTest, WithACertificateItServesHttpsOnly)
{
    if (std::system("openssl version") != 0)
        GTEST_SKIP() << "no openssl command here";
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout "
                                + Dir.File("key.pem") + " -out " + Dir.File("cert.pem") + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    Setting.CertFile = Dir.File("cert.pem");
    Setting.KeyFile = Dir.File("key.pem");
    Start();
    EXPECT_EQ(Lines.back(), "客房钥匙接口正在监听 https://127.0.0.1:" + std::to_string(Server->Port()) + Path);
    httplib::SSLClient client("127.0.0.1", Server->Port());
    client.enable_server_certificate_verification(false);
    const httplib::Result answer = client.Post(
        Path, {{"Authorization", Basic("pms", "s3cret")}, {"x-app-key", "a"}}, KeyBody("Read"), "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 201);
    EXPECT_EQ(answer->get_header_value("Strict-Transport-Security"), "max-age=31536000");
    // Plain HTTP on its port gets no answer.
    EXPECT_FALSE(Client().Post(Path, KeyBody("Read"), "application/json"));
}

TEST_F(RoomKeysServerTest, AWrongUserSecretOrTokenIs401AndTheSixthFailureInAMinuteIs429)
{
    Start();
    const std::string refused[] = {
        Basic("pms", "wrong"), Basic("other", "s3cret"),         "Basic cG1z" /* "pms", no secret */,
        "Basic !!!",           "Bearer " + std::string(64, 'a'), ""};
    for (const std::string& authorization : refused) {
        Elapsed += 61; // each alone in its minute
        const httplib::Result answer = Post(KeyBody("Read"), authorization);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 401) << authorization;
        EXPECT_TRUE(answer->get_header_value("WWW-Authenticate").starts_with("Basic realm=")) << authorization;
        EXPECT_EQ(json::parse(answer->body)["o:errorCode"], "UNAUTHORIZED");
    }
    const httplib::Headers form{{"Authorization", Basic("pms", "wrong")}};
    EXPECT_EQ(Client()
                  .Post("/oauth/token", form, "grant_type=client_credentials", "application/x-www-form-urlencoded")
                  ->status,
              401);

    Elapsed += 61;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Post(KeyBody("Read"), Basic("pms", "wrong"))->status, 401);
    // Then even the right secret waits for the minute's end.
    const httplib::Result limited = Post(KeyBody("Read"));
    EXPECT_EQ(limited->status, 429);
    EXPECT_EQ(json::parse(limited->body)["status"], 429);
    EXPECT_EQ(Client()
                  .Post("/oauth/token", {}, "grant_type=client_credentials&client_id=pms&client_secret=s3cret",
                        "application/x-www-form-urlencoded")
                  ->status,
              429);
    Elapsed += 61;
    EXPECT_EQ(Post(KeyBody("Read"))->status, 201);
    EXPECT_EQ(DeviceCalls(), 1u);
}

TEST_F(RoomKeysServerTest, RequestsTheApiCannotTakeAreAnsweredInItsErrorForm)
{
    Start();
    json missing = json::parse(KeyBody("Read"));
    missing.erase("keyRequestTime");
    const struct {
        const char* what;
        std::string body;
        httplib::Headers headers;
        std::string path;
        int status;
        std::string code;
    } cases[] = {
        {"no x-app-key", KeyBody("Read"), {}, Path, 400, "MISSING_APP_KEY"},
        {"not JSON", "{\"keyType\":", {{"x-app-key", "a"}}, Path, 400, "INVALID_BODY"},
        {"not an object", "[1]", {{"x-app-key", "a"}}, Path, 400, "INVALID_BODY"},
        {"a field missing", missing.dump(), {{"x-app-key", "a"}}, Path, 400, "INVALID_BODY"},
        {"another hotel",
         KeyBody("Read"),
         {{"x-app-key", "a"}},
         "/fof/v1/hotels/XX9/roomKeysOutbound",
         404,
         "HOTEL_NOT_FOUND"},
    };
    for (const auto& c : cases) {
        const httplib::Result answer = Post(c.body, Basic("pms", "s3cret"), c.headers, c.path);
        ASSERT_TRUE(answer) << c.what;
        EXPECT_EQ(answer->status, c.status) << c.what;
        const json problem = json::parse(answer->body);
        for (const char* key : {"type", "title", "status", "detail", "o:errorCode"})
            EXPECT_TRUE(problem.contains(key)) << c.what << ": " << key;
        EXPECT_EQ(problem["status"], c.status) << c.what;
        EXPECT_EQ(problem["o:errorCode"], c.code) << c.what;
    }
    EXPECT_NE(json::parse(Post(missing.dump())->body)["detail"].get<std::string>().find("keyRequestTime"),
              std::string::npos);
    EXPECT_EQ(DeviceCalls(), 0u);
}

TEST_F(RoomKeysServerTest, AReadIsAJobOnTheLaneNotedAndLoggedWithoutTheCredentials)
{
    Start();
    const httplib::Result answer = Post(KeyBody("Read"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 201);
    const json read = json::parse(answer->body);
    EXPECT_EQ(read["responseCode"], "OK");
    EXPECT_EQ(read["keyTrack"][0]["keyTrack2"], std::to_string(Device->CardNo));
    // The device was called under the request lock (RecordingDoorlock notes it otherwise).
    EXPECT_EQ(Device->Calls, std::vector<std::string>{"ReadCard"});
    const auto series = Journal->Kept->Series();
    const auto read_series = series.find({TRequestSource::RoomKeys, "Read"});
    ASSERT_NE(read_series, series.end());
    EXPECT_EQ(read_series->second.Results.at("OK"), 1u);

    const std::string log = Dir.Read("today.LOG");
    EXPECT_NE(log.find("POST " + Path), std::string::npos);
    EXPECT_NE(log.find("x-app-key: app-1"), std::string::npos);
    EXPECT_NE(log.find("\"keyRequestTime\":\"2027-01-03T10:00:00Z\""), std::string::npos);
    EXPECT_NE(log.find("客房钥匙接口应答 127.0.0.1：201 " + answer->body), std::string::npos);
    EXPECT_EQ(log.find(Basic("pms", "s3cret").substr(6)), std::string::npos);
    EXPECT_EQ(log.find("Authorization"), std::string::npos);
}

TEST_F(RoomKeysServerTest, EachKeyTypeIsItsCardOperationOnTheDevice)
{
    Start();
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"New", "OK", "IssueCard"},         {"Lost", "OK", "IssueCard"}, {"Duplicate", "OK", "IssueCard"},
        {"ReEncode", "OK", "IssueCard"},    {"Read", "OK", "ReadCard"},  {"Remove", "OK", "EraseCard"},
        {"OneShot", "UR", nullptr},         {"RoomMove", "UR", nullptr},
    };
    for (const auto& [keyType, code, call] : cases) {
        {
            std::lock_guard lock(RequestLock);
            Device->Calls.clear();
        }
        const httplib::Result answer = Post(KeyBody(keyType));
        ASSERT_TRUE(answer) << keyType;
        EXPECT_EQ(answer->status, 201) << keyType;
        EXPECT_EQ(json::parse(answer->body)["responseCode"], code) << keyType;
        std::lock_guard lock(RequestLock);
        EXPECT_EQ(Device->Calls, call ? std::vector<std::string>{call} : std::vector<std::string>{}) << keyType;
    }
    std::lock_guard lock(RequestLock);
    ASSERT_EQ(Device->Issues.size(), 4u);
    EXPECT_FALSE(Device->Issues[1].IsCopy);
    EXPECT_TRUE(Device->Issues[2].IsCopy);
    EXPECT_EQ(Device->Issues[0].RoomCode, "0101");
    EXPECT_EQ(Device->Issues[0].RegisterId, "T1");
}

TEST_F(RoomKeysServerTest, TheSameRequestIdGetsTheFirstAnswerAgainAndDrivesNoDevice)
{
    Start();
    const httplib::Headers first{{"x-app-key", "a"}, {"x-request-id", "r-1"}};
    const httplib::Result answer = Post(KeyBody("Read"), Basic("pms", "s3cret"), first);
    Device->CardNo = 1234;
    const httplib::Result again = Post(KeyBody("Read"), Basic("pms", "s3cret"), first);
    ASSERT_TRUE(answer && again);
    EXPECT_EQ(again->status, 201);
    EXPECT_EQ(again->body, answer->body);
    EXPECT_EQ(DeviceCalls(), 1u);
    // Another id is another request; ten minutes on, the first id is forgotten.
    const httplib::Result other =
        Post(KeyBody("Read"), Basic("pms", "s3cret"), {{"x-app-key", "a"}, {"x-request-id", "r-2"}});
    EXPECT_NE(other->body, answer->body);
    Elapsed += 600;
    Post(KeyBody("Read"), Basic("pms", "s3cret"), first);
    EXPECT_EQ(DeviceCalls(), 3u);
}

TEST_F(RoomKeysServerTest, ARetryWhileTheFirstIsStillOnTheLaneWaitsForItsAnswerAndCutsNoSecondCard)
{
    Start();
    // Once the secret has matched, the next checks take no time: both reach the replay at once.
    ASSERT_EQ(Post(KeyBody("Read"))->status, 201);
    const httplib::Headers withId{{"x-app-key", "a"}, {"x-request-id", "r-new"}};
    std::future<httplib::Result> first;
    std::future<httplib::Result> retry;
    {
        const std::lock_guard held(RequestLock);
        first = std::async(std::launch::async, [&] { return Post(KeyBody("New"), Basic("pms", "s3cret"), withId); });
        retry = std::async(std::launch::async, [&] { return Post(KeyBody("New"), Basic("pms", "s3cret"), withId); });
        // Until both have been read and logged: one is on the lane, the other waits for its answer.
        for (;;) {
            const std::string log = Dir.Read("today.LOG");
            const size_t one = log.find("x-request-id: r-new");
            if (one != std::string::npos && log.find("x-request-id: r-new", one + 1) != std::string::npos)
                break;
            std::this_thread::sleep_for(1ms);
        }
    }
    const httplib::Result a = first.get();
    const httplib::Result b = retry.get();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(json::parse(a->body)["responseCode"], "OK");
    EXPECT_EQ(a->body, b->body);
    std::lock_guard lock(RequestLock);
    EXPECT_EQ(Device->Issues.size(), 1u);
}

TEST_F(RoomKeysServerTest, ARequestThatWaitsOnTheLaneLongerThanBusySecondsIsBusyAndNeverRunsLater)
{
    Setting.BusySeconds = 1;
    Start();
    const httplib::Headers withId{{"x-app-key", "a"}, {"x-request-id", "r-busy"}};
    {
        // As a card call stuck in the encoder would, the test holds the lane.
        const std::lock_guard held(RequestLock);
        const httplib::Result busy = Post(KeyBody("Read"), Basic("pms", "s3cret"), withId);
        ASSERT_TRUE(busy);
        EXPECT_EQ(busy->status, 201);
        EXPECT_EQ(json::parse(busy->body)["responseCode"], "BY");
        EXPECT_TRUE(Device->Calls.empty());
    }
    // The abandoned job never runs; the busy answer is not kept, so the retry is carried out.
    EXPECT_EQ(json::parse(Post(KeyBody("Read"), Basic("pms", "s3cret"), withId)->body)["responseCode"], "OK");
    EXPECT_EQ(DeviceCalls(), 1u);

    // A job that has begun is no longer waiting: however long the encoder takes, its answer says
    // what the card holds.
    Device->DuringIssue = [] { std::this_thread::sleep_for(1500ms); };
    EXPECT_EQ(json::parse(Post(KeyBody("New"))->body)["responseCode"], "OK");
}

TEST_F(RoomKeysServerTest, AStopAnswersTheRequestsWaitingOnTheLaneAtOnce)
{
    Setting.BusySeconds = 20;
    Start();
    std::future<httplib::Result> waiting;
    {
        const std::lock_guard held(RequestLock);
        waiting = std::async(std::launch::async, [this] { return Post(KeyBody("Read")); });
        // Until the request is on the lane: the log has it.
        while (Dir.Read("today.LOG").find("POST " + Path) == std::string::npos)
            std::this_thread::sleep_for(1ms);
        Server->Stop();
    }
    const httplib::Result answer = waiting.get();
    ASSERT_TRUE(answer);
    EXPECT_EQ(json::parse(answer->body)["responseCode"], "BY");
    EXPECT_EQ(DeviceCalls(), 0u);
}

} // namespace
