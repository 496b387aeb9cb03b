// lockctl roomkey and bench --link roomkeys, the cloud PMS's side of the room-key API, against a
// small server on 127.0.0.1 that plays lockgate's API and keeps what lockctl sent.
#include <gtest/gtest.h>

#include <httplib.h>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "LockctlRun.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"

namespace {

/// One request as the server took it.
struct Taken {
    std::string Method;
    std::string Path;
    /// The path as it came, before the server decoded it.
    std::string Target;
    httplib::Headers Headers;
    std::string Body;
    int RemotePort = 0;

    std::string Header(const std::string& name) const
    {
        const auto it = Headers.find(name);
        return it == Headers.end() ? "" : it->second;
    }
};

/// What the server answers to a key request, and to a token request.
struct Answer {
    int Status = 201;
    std::string Body;
};

/// lockgate's API as far as lockctl sees it: answers each key request with `Key`, each token
/// request with `Token`, and keeps the requests.
class FakeApi {
public:
    /// Plain HTTP; with a certificate and key (PEM files), HTTPS.
    explicit FakeApi(const std::string& certFile = {}, const std::string& keyFile = {})
        : Server_(certFile.empty() ? std::make_unique<httplib::Server>()
                                   : std::unique_ptr<httplib::Server>(
                                       std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str())))
    {
        Server_->Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
            const std::lock_guard lock(Mutex_);
            Requests_.push_back(
                {request.method, request.path, request.target, request.headers, request.body, request.remote_port});
            const bool token = request.path.ends_with("/oauth/token");
            Answer answer = token ? Token : Key;
            if (token && answer.Status == 200 && answer.Body.empty())
                answer.Body = nlohmann::json{
                    {"access_token", "tok-" + std::to_string(++TokensIssued_)},
                    {"token_type", "Bearer"},
                    {"expires_in",
                     3600}}.dump();
            if (!token && KeysPerToken != 0 && request.get_header_value("Authorization").starts_with("Bearer ")
                && (request.get_header_value("Authorization") != "Bearer tok-" + std::to_string(TokensIssued_)
                    || ++KeysOnToken_[TokensIssued_] > KeysPerToken))
                answer = {401, ""};
            response.status = answer.Status;
            if (answer.Status == 401)
                response.set_header("WWW-Authenticate", "Basic realm=\"lockgate\"");
            response.set_content(answer.Body, "application/json");
        });
        // Not the library's 5 requests a connection: the bench's run must stay on one.
        Server_->set_keep_alive_max_count(100);
        Port_ = Server_->bind_to_any_port("127.0.0.1");
        Thread_ = std::thread([this] { Server_->listen_after_bind(); });
        while (!Server_->is_running())
            std::this_thread::yield();
    }
    ~FakeApi()
    {
        Server_->stop();
        Thread_.join();
    }

    uint16_t Port() const { return static_cast<uint16_t>(Port_); }
    std::vector<Taken> Requests() const
    {
        const std::lock_guard lock(Mutex_);
        return Requests_;
    }

    Answer Key{201, KeyAnswer("OK", "操作成功")};
    /// An empty body with 200: a new token each time, tok-1, tok-2, ...
    Answer Token{200, ""};
    /// When not 0: the key requests a token is good for, then only a newer token is taken.
    int KeysPerToken = 0;

    /// Its fields sorted by name, as lockgate's JSON sends them.
    static std::string KeyAnswer(const std::string& code, const std::string& text)
    {
        return nlohmann::json{
            {"responseCode", code},     {"responseText", text}, {"roomId", "305"},
            {"encoderTerminal", "FD1"}, {"encoderId", "1"},     {"roomKeyType", "HardKey"},
            {"keyUserType", "Guest"},   {"noOfKeys", 1},        {"keyTrack", {{{"keyTrack2", "8812"}}}}}
            .dump();
    }

private:
    std::unique_ptr<httplib::Server> Server_;
    int Port_ = 0;
    std::thread Thread_;
    mutable std::mutex Mutex_;
    std::vector<Taken> Requests_;
    int TokensIssued_ = 0;
    std::map<int, int> KeysOnToken_;
};

const std::vector<std::string> Secret = {"LOCKCTL_SECRET=s3cr:t"};
/// The Authorization header of user pms with that secret.
const std::string BasicPms = "Basic cG1zOnMzY3I6dA==";

/// The options every request needs, against `api` over plain HTTP.
std::vector<std::string> RoomKey(const FakeApi& api, std::vector<std::string> args)
{
    args.insert(args.begin(), "roomkey");
    args.insert(args.end(), {"--port", std::to_string(api.Port()), "--hotel", "H1", "--app-key", "app-7"});
    return args;
}

TEST(LockctlRoomKey, NewSendsTheFieldsAndHeadersAndPrintsTheAnswer)
{
    FakeApi api;
    const std::vector<std::string> args =
        RoomKey(api, {"new", "--room", "305", "--start", "2027-01-03T14:00:00+08:00", "--end", "2027-01-05T12:00:00Z",
                      "--keys", "2", "--encoder", "E2", "--terminal", "FD1", "--user", "pms", "--request-id", "r-42"});
    const LockctlRun run = Lockctl(args, 0, Secret);

    ASSERT_EQ(run.Status, 0) << Describe(args, run);
    EXPECT_EQ(run.Out.rfind("responseCode: OK\nresponseText: 操作成功\n", 0), 0u) << run.Out;
    EXPECT_NE(run.Out.find("keyTrack2: 8812\n"), std::string::npos) << run.Out;
    const std::vector<Taken> requests = api.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const Taken& request = requests[0];
    EXPECT_EQ(request.Path, "/fof/v1/hotels/H1/roomKeysOutbound");
    EXPECT_EQ(request.Header("Content-Type"), "application/json");
    EXPECT_EQ(request.Header("x-app-key"), "app-7");
    EXPECT_EQ(request.Header("x-request-id"), "r-42");
    EXPECT_EQ(request.Header("Authorization"), BasicPms);
    const nlohmann::json body = nlohmann::json::parse(request.Body);
    EXPECT_EQ(body["keyType"], "New");
    EXPECT_EQ(body["roomId"], "305");
    EXPECT_EQ(body["keyValidityStart"], "2027-01-03T14:00:00+08:00");
    EXPECT_EQ(body["keyValidityEnd"], "2027-01-05T12:00:00Z");
    EXPECT_EQ(body["noOfKeys"], 2);
    EXPECT_EQ(body["encoderId"], "E2");
    EXPECT_EQ(body["encoderTerminal"], "FD1");
    EXPECT_EQ(body["roomKeyType"], "HardKey");
    for (const char* required : {"keyUserType", "keyRequestTime"})
        EXPECT_TRUE(body.contains(required) && body[required].is_string()) << required << " in " << request.Body;
}

TEST(LockctlRoomKey, EachOperandSendsItsKeyTypeWithoutCredentialsUnlessAUserIsGiven)
{
    FakeApi api;
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"duplicate", "--room", "305", "--end", "2027-01-05T12:00:00"}, "Duplicate"},
        {{"read"}, "Read"},
        {{"remove"}, "Remove"},
    };
    for (const auto& [words, keyType] : cases) {
        const std::vector<std::string> args = RoomKey(api, words);
        const LockctlRun run = Lockctl(args, 0);
        EXPECT_EQ(run.Status, 0) << Describe(args, run);
        const Taken request = api.Requests().back();
        EXPECT_EQ(nlohmann::json::parse(request.Body)["keyType"], keyType) << request.Body;
        EXPECT_EQ(request.Header("Authorization"), "") << keyType;
        EXPECT_EQ(request.Header("x-request-id"), "") << keyType;
    }
}

TEST(LockctlRoomKey, EachAnswerHasItsExitStatus)
{
    const std::string errorForm = R"({"type":"about:blank","title":"Bad Request","status":400,)"
                                  R"("detail":"keyRequestTime is missing","o:errorCode":"MISSING_FIELD"})";
    const struct {
        Answer Key;
        int Status;
        std::string Shown; ///< in what lockctl wrote
    } cases[] = {
        {{201, FakeApi::KeyAnswer("OK", "done")}, 0, "responseText: done"},
        {{201, FakeApi::KeyAnswer("UR", "房间 305 不存在")}, 1, "responseText: 房间 305 不存在"},
        {{201, FakeApi::KeyAnswer("BY", "busy")}, 5, "responseCode: BY"},
        {{201, FakeApi::KeyAnswer("RY", "no card")}, 6, "responseCode: RY"},
        {{201, FakeApi::KeyAnswer("XX", "?")}, 4, "unknown responseCode \"XX\""},
        {{201, "<html>proxy error</html>"}, 4, "no JSON object with a responseCode"},
        {{401, ""}, 7, "HTTP 401: the credentials were not accepted"},
        {{429, ""}, 7, "HTTP 429"},
        {{400, errorForm}, 8, "HTTP 400: keyRequestTime is missing"},
        {{404, ""}, 8, "HTTP 404"},
    };
    FakeApi api;
    for (const auto& c : cases) {
        api.Key = c.Key;
        const std::vector<std::string> args = RoomKey(api, {"read"});
        const LockctlRun run = Lockctl(args, 0);
        EXPECT_EQ(run.Status, c.Status) << Describe(args, run);
        EXPECT_NE((run.Out + run.Err).find(c.Shown), std::string::npos) << c.Shown << "\n" << Describe(args, run);
    }
}

TEST(LockctlRoomKey, OAuthFetchesATokenBehindTheUrlsPathThenSendsItAsBearer)
{
    FakeApi api;
    const std::string url = "http://127.0.0.1:" + std::to_string(api.Port()) + "/lockgate/";
    const std::vector<std::string> args = {"roomkey",   "read", "--url",  url,   "--hotel", "H1",
                                           "--app-key", "a",    "--user", "pms", "--oauth"};
    const LockctlRun run = Lockctl(args, 0, Secret);

    ASSERT_EQ(run.Status, 0) << Describe(args, run);
    const std::vector<Taken> requests = api.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Path, "/lockgate/oauth/token");
    EXPECT_EQ(requests[0].Header("Authorization"), BasicPms);
    EXPECT_EQ(requests[0].Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[0].Body, "grant_type=client_credentials");
    EXPECT_EQ(requests[1].Path, "/lockgate/fof/v1/hotels/H1/roomKeysOutbound");
    EXPECT_EQ(requests[1].Header("Authorization"), "Bearer tok-1");

    // A refused token fetch is the answer: no key request follows.
    api.Token = {401, ""};
    const LockctlRun refused = Lockctl(args, 0, Secret);
    EXPECT_EQ(refused.Status, 7) << Describe(args, refused);
    EXPECT_NE(refused.Err.find("the token request answered HTTP 401"), std::string::npos) << refused.Err;
    EXPECT_EQ(api.Requests().size(), 3u);
    api.Token = {200, R"({"token_type":"Bearer"})"};
    EXPECT_EQ(Lockctl(args, 0, Secret).Status, 4);
    EXPECT_EQ(api.Requests().size(), 4u);
}

TEST(LockctlRoomKey, AHotelIdStaysOneSegmentOfThePath)
{
    FakeApi api;
    std::vector<std::string> args = RoomKey(api, {"read"});
    args.insert(args.end(), {"--hotel", "../x y?"});
    const LockctlRun run = Lockctl(args, 0);

    EXPECT_EQ(run.Status, 0) << Describe(args, run);
    ASSERT_EQ(api.Requests().size(), 1u);
    EXPECT_EQ(api.Requests()[0].Target, "/fof/v1/hotels/..%2Fx%20y%3F/roomKeysOutbound");
}

TEST(LockctlRoomKey, BadUsageSendsNothing)
{
    FakeApi api;
    const std::string port = std::to_string(api.Port());
    const struct {
        std::vector<std::string> Args;
        std::vector<std::string> Env;
        std::string Message;
    } cases[] = {
        {{"roomkey", "read", "--port", port, "--app-key", "a"}, {}, "needs --hotel"},
        {{"roomkey", "read", "--port", port, "--hotel", "H"}, {}, "needs --app-key"},
        {{"roomkey", "read", "--hotel", "H", "--app-key", "a"}, {}, "needs --url, or --port"},
        {{"roomkey", "new", "--port", port, "--hotel", "H", "--app-key", "a", "--room", "1"},
         {},
         "needs --room and --end"},
        {{"roomkey", "cut", "--port", port, "--hotel", "H", "--app-key", "a"}, {}, "not 'cut'"},
        {{"roomkey", "read", "--port", port, "--hotel", "H", "--app-key", "a", "--oauth"},
         Secret,
         "--oauth needs --user"},
        {{"roomkey", "read", "--port", port, "--hotel", "H", "--app-key", "a", "--user", "u"}, {}, "LOCKCTL_SECRET"},
        {{"roomkey", "read", "--url", "http://192.0.2.1:" + port, "--hotel", "H", "--app-key", "a", "--user", "u"},
         Secret,
         "unencrypted"},
        {{"roomkey", "read", "--url", "ftp://127.0.0.1", "--hotel", "H", "--app-key", "a"}, {}, "https://"},
        {{"roomkey", "read", "--url", "http://127.0.0.1", "--port", port, "--hotel", "H", "--app-key", "a"},
         {},
         "either --url"},
        {{"bench", "--link", "roomkeys", "--port", port, "--hotel", "H", "--app-key", "a", "--requests", "1",
          "--listen"},
         {},
         "option --listen is not for 'bench --link roomkeys'"},
        {{"bench", "--link", "fias", "--port", port, "--requests", "1", "--hotel", "H"},
         {},
         "option --hotel is not for 'bench --link fias'"},
        {{"bench", "--type", "ReadCard", "--port", port, "--requests", "1", "--oauth"},
         {},
         "option --oauth is not for 'bench --type'"},
    };
    for (const auto& c : cases) {
        const LockctlRun run = Lockctl(c.Args, 0, c.Env);
        EXPECT_EQ(run.Status, 64) << Describe(c.Args, run);
        EXPECT_NE(run.Err.find(c.Message), std::string::npos) << c.Message << "\n" << Describe(c.Args, run);
    }
    EXPECT_TRUE(api.Requests().empty());
}

TEST(LockctlRoomKey, NoServerIsNoConnection)
{
    const std::vector<std::string> args = {"roomkey", "read", "--port",    std::to_string(FreeLoopbackPort()),
                                           "--hotel", "H",    "--app-key", "a"};
    const LockctlRun run = Lockctl(args, 0);
    EXPECT_EQ(run.Status, 3) << Describe(args, run);
    EXPECT_NE(run.Err.find("cannot connect to http://127.0.0.1:"), std::string::npos) << run.Err;
}

TEST(LockctlRoomKey, BenchSendsReadsOverOneConnectionAndCountsWhatIsNotOk)
{
    FakeApi api;
    std::vector<std::string> args = {"bench",   "--link",  "roomkeys",   "--port", std::to_string(api.Port()),
                                     "--hotel", "H1",      "--app-key",  "a",      "--user",
                                     "pms",     "--oauth", "--requests", "5"};
    const LockctlRun run = Lockctl(args, 0, Secret);

    EXPECT_EQ(run.Status, 0) << Describe(args, run);
    EXPECT_TRUE(std::regex_match(run.LastLine(), BenchLastLine)) << run.Out;
    EXPECT_NE(run.LastLine().find("errors=0"), std::string::npos) << run.Out;
    const std::vector<Taken> requests = api.Requests();
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests[0].Path, "/oauth/token");
    for (size_t i = 1; i < requests.size(); ++i) {
        EXPECT_EQ(nlohmann::json::parse(requests[i].Body)["keyType"], "Read");
        EXPECT_EQ(requests[i].Header("Authorization"), "Bearer tok-1");
        EXPECT_EQ(requests[i].RemotePort, requests[0].RemotePort) << "request " << i << " on another connection";
    }

    api.Key = {201, FakeApi::KeyAnswer("RY", "no card")};
    const LockctlRun retry = Lockctl(args, 0, Secret);
    EXPECT_EQ(retry.Status, 1) << Describe(args, retry);
    EXPECT_NE(retry.Out.find("first error: RY: no card"), std::string::npos) << retry.Out;
    EXPECT_NE(retry.LastLine().find("errors=1"), std::string::npos) << retry.Out;
}

TEST(LockctlRoomKey, AnExpiredTokenIsFetchedAgainOnce)
{
    FakeApi api;
    api.KeysPerToken = 2;
    const std::vector<std::string> args = {"bench",   "--link",  "roomkeys",   "--port", std::to_string(api.Port()),
                                           "--hotel", "H1",      "--app-key",  "a",      "--user",
                                           "pms",     "--oauth", "--requests", "3"};
    const LockctlRun run = Lockctl(args, 0, Secret);

    EXPECT_EQ(run.Status, 0) << Describe(args, run);
    std::vector<std::string> seen;
    for (const Taken& request : api.Requests())
        seen.push_back(request.Path + " " + request.Header("Authorization"));
    const std::string key = "/fof/v1/hotels/H1/roomKeysOutbound Bearer ";
    EXPECT_EQ(seen, (std::vector<std::string>{"/oauth/token " + BasicPms, key + "tok-1", key + "tok-1", key + "tok-1",
                                              "/oauth/token " + BasicPms, key + "tok-2"}));

    // A server that takes no token it gives: the second 401 is the answer.
    api.KeysPerToken = -1;
    const std::vector<std::string> once = {"roomkey", "read", "--port",    std::to_string(api.Port()),
                                           "--hotel", "H1",   "--app-key", "a",
                                           "--user",  "pms",  "--oauth"};
    const size_t before = api.Requests().size();
    const LockctlRun refused = Lockctl(once, 0, Secret);
    EXPECT_EQ(refused.Status, 7) << Describe(once, refused);
    EXPECT_EQ(api.Requests().size(), before + 2);
}

TEST(LockctlRoomKey, HttpsTrustsTheGivenCertificateOnly)
{
    // The certificate comes from the openssl command, which Windows lacks.
    if (std::system("openssl version") != 0)
        GTEST_SKIP() << "no openssl command here";
    TempDir dir;
    const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                             "-addext subjectAltName=IP:127.0.0.1 -keyout "
                             + dir.File("key.pem") + " -out " + dir.File("cert.pem") + " 2>/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    FakeApi api(dir.File("cert.pem"), dir.File("key.pem"));
    const std::vector<std::string> args = {"roomkey", "read", "--https",   "--port", std::to_string(api.Port()),
                                           "--hotel", "H",    "--app-key", "a",      "--user",
                                           "pms"};

    const LockctlRun untrusted = Lockctl(args, 0, Secret);
    EXPECT_EQ(untrusted.Status, 3) << Describe(args, untrusted);
    EXPECT_NE(untrusted.Err.find("not trusted"), std::string::npos) << untrusted.Err;
    EXPECT_TRUE(api.Requests().empty());

    std::vector<std::string> trusting = args;
    trusting.insert(trusting.end(), {"--cacert", dir.File("cert.pem")});
    const LockctlRun run = Lockctl(trusting, 0, Secret);
    EXPECT_EQ(run.Status, 0) << Describe(trusting, run);
    ASSERT_EQ(api.Requests().size(), 1u);
    EXPECT_EQ(api.Requests()[0].Header("Authorization"), BasicPms);
}

} // namespace
