// The room-key API of a real lockgate --headless over the simulated encoder: a PMS's token and
// key requests, a busy encoder, another desk's lockgate, and what the log and the metrics keep.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "ServerFolder.h"
#include "store/AdminPassword.h"
#include "support/ServerProcess.h"
#include "support/TcpClient.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const std::string Path = "/fof/v1/hotels/HQ1/roomKeysOutbound";

std::string KeyBody(const std::string& keyType, const std::string& encoderId = "1")
{
    return json{{"keyType", keyType},     {"encoderTerminal", "T1"},
                {"encoderId", encoderId}, {"roomKeyType", "HardKey"},
                {"keyUserType", "Guest"}, {"keyRequestTime", "2027-01-03T10:00:00Z"},
                {"roomId", "0101"},       {"keyValidityEnd", "2099-01-05T12:00:00Z"}}
        .dump();
}

/// A lockgate running on a folder, for as long as it lives.
struct Running {
    explicit Running(const ServerFolder& folder) : Process(folder.Start()) {}
    ServerProcess Process;
};

class RoomKeysTest : public ::testing::Test {
protected:
    /// Runs lockgate with the API and the console on, beside `Desk`'s lockgate as encoder 2.
    void Start(const std::string& extra = "")
    {
        static const std::string hash = AdminPassword::Hash("s3cret");
        Folder.Dir.Write("Option.ini", Folder.Dir.Read("Option.ini") + "[Web]\r\nPort=" + std::to_string(WebPort)
                                           + "\r\n[RoomKeys]\r\nPort=" + std::to_string(ApiPort)
                                           + "\r\nUser=pms\r\nSecret=" + hash + "\r\nHotelId=HQ1\r\nEncoderId=1\r\n"
                                           + "Desks=2=127.0.0.1:" + std::to_string(Desk.Port) + "\r\n" + extra);
        for (const ServerFolder* folder : {&Folder, &Desk}) {
            std::filesystem::create_directories(folder->Dir.File("Db"));
            std::filesystem::copy_file(LOCKGATE_BIN_DIR "/Db/EncodeMsg.ini", folder->Dir.File("Db/EncodeMsg.ini"),
                                       std::filesystem::copy_options::overwrite_existing);
        }
        DeskServer.emplace(Desk);
        ASSERT_TRUE(DeskServer->Process.WaitUntilListening(Desk.Port)) << DeskServer->Process.Stderr();
        Server.emplace(Folder);
        ASSERT_TRUE(Server->Process.WaitUntilListening(ApiPort)) << Server->Process.Stderr();
    }

    httplib::Result Post(const std::string& body, const std::string& authorization) const
    {
        httplib::Client client("127.0.0.1", ApiPort);
        client.set_read_timeout(30, 0);
        return client.Post(Path, {{"Authorization", authorization}, {"x-app-key", "app-1"}}, body, "application/json");
    }

    std::string Basic() const { return httplib::make_basic_authentication_header("pms", "s3cret").second; }

    ServerFolder Folder;
    ServerFolder Desk;
    const uint16_t ApiPort = FreeLoopbackPort();
    const uint16_t WebPort = FreeLoopbackPort();
    std::optional<Running> DeskServer;
    std::optional<Running> Server;
};

TEST_F(RoomKeysTest, APmsCutsReadsAndRemovesKeysHereAndAtAnotherDesk)
{
    Start();
    // The line follows the bind: it may come a moment after the port answers.
    const std::string line = "客房钥匙接口正在监听 http://127.0.0.1:" + std::to_string(ApiPort) + Path;
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Server->Process.Stdout().find(line) == std::string::npos && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_NE(Server->Process.Stdout().find(line), std::string::npos) << Server->Process.Stdout();

    httplib::Client client("127.0.0.1", ApiPort);
    const httplib::Result token =
        client.Post("/oauth/token", "grant_type=client_credentials&client_id=pms&client_secret=s3cret",
                    "application/x-www-form-urlencoded");
    ASSERT_TRUE(token);
    ASSERT_EQ(token->status, 200);
    const std::string bearer = "Bearer " + json::parse(token->body)["access_token"].get<std::string>();

    const httplib::Result read = Post(KeyBody("Read"), bearer);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->status, 201);
    EXPECT_EQ(json::parse(read->body)["responseCode"], "OK") << read->body;
    EXPECT_EQ(json::parse(read->body)["keyTrack"][0]["keyTrack2"], "439041101") << read->body;
    EXPECT_EQ(json::parse(Post(KeyBody("New"), Basic())->body)["responseCode"], "OK");
    EXPECT_EQ(Post(KeyBody("New"), httplib::make_basic_authentication_header("pms", "nope").second)->status, 401);

    // Encoder 2 is the other desk's: its lockgate does the work, over its XML port.
    const httplib::Result there = Post(KeyBody("Remove", "2"), Basic());
    ASSERT_TRUE(there);
    EXPECT_EQ(json::parse(there->body)["responseCode"], "OK") << there->body;
    EXPECT_NE(Desk.Log().find("EraseCard"), std::string::npos) << Desk.Log();
    EXPECT_EQ(Folder.Log().find("EraseCard"), std::string::npos);

    // No card on the encoder: the PMS is asked to try again.
    Folder.Dir.Write("EncoderSim.ini", "[Encoder]\r\nOpened=1\r\n[Card]\r\nPresent=0\r\n");
    EXPECT_EQ(json::parse(Post(KeyBody("Read"), Basic())->body)["responseCode"], "RY");

    httplib::Client console("127.0.0.1", WebPort);
    const httplib::Result metrics = console.Get("/metrics");
    ASSERT_TRUE(metrics);
    for (const char* line :
         {"lockgate_requests_total{source=\"roomkeys\",type=\"Read\",result=\"ok\",code=\"OK\"} 1\n",
          "lockgate_requests_total{source=\"roomkeys\",type=\"New\",result=\"ok\",code=\"OK\"} 1\n",
          "lockgate_requests_total{source=\"roomkeys\",type=\"Remove\",result=\"ok\",code=\"OK\"} 1\n",
          "code=\"RY\"} 1\n"})
        EXPECT_NE(metrics->body.find(line), std::string::npos) << line << metrics->body;

    const std::string log = Folder.Log();
    EXPECT_NE(log.find("POST " + Path), std::string::npos);
    EXPECT_NE(log.find("客房钥匙接口应答 127.0.0.1：201 "), std::string::npos);
    EXPECT_EQ(log.find(Basic().substr(6)), std::string::npos);
    EXPECT_EQ(log.find(bearer.substr(7)), std::string::npos);
    EXPECT_EQ(log.find("s3cret"), std::string::npos);
}

TEST_F(RoomKeysTest, ARequestBehindASlowEncoderIsBusyAndNeverRunsLater)
{
    Start("BusySeconds=1\r\n");
    Folder.ScriptEncoder("Opened=1\r\nDelayMs=2500\r\n");
    auto first = std::async(std::launch::async, [this] { return Post(KeyBody("Read"), Basic()); });
    // Until the first is in the encoder.
    while (Folder.Log().find("执行操作") == std::string::npos)
        std::this_thread::sleep_for(10ms);
    const httplib::Result second = Post(KeyBody("Remove"), Basic());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 201);
    EXPECT_EQ(json::parse(second->body)["responseCode"], "BY") << second->body;
    const httplib::Result answer = first.get();
    ASSERT_TRUE(answer);
    EXPECT_EQ(json::parse(answer->body)["responseCode"], "OK") << answer->body;
    // The abandoned Remove never reached the encoder, even once it was free.
    EXPECT_EQ(json::parse(Post(KeyBody("Read"), Basic())->body)["responseCode"], "OK");
    const std::string log = Folder.Log();
    size_t operations = 0;
    for (size_t at = log.find("执行操作->"); at != std::string::npos; at = log.find("执行操作->", at + 1))
        ++operations;
    EXPECT_EQ(operations, 2u) << log;
}

TEST_F(RoomKeysTest, APeerThatAccessAllowedPeersRefusesGetsNoAnswer)
{
    Folder.Dir.Write("Option.ini", Folder.Dir.Read("Option.ini") + "[Access]\r\nAllowedPeers=192.0.2.7\r\n");
    Start();
    EXPECT_FALSE(Post(KeyBody("Read"), Basic()));
    EXPECT_EQ(Folder.Log().find("POST " + Path), std::string::npos);
}

TEST(RoomKeysSettings, ASecretInTheClearOrPlainHttpBeyondLoopbackStopsTheStart)
{
    ExpectSettingsRefused({
        {"a clear secret",
         [](const ServerFolder& folder) {
             folder.Dir.Write("Option.ini",
                              folder.Dir.Read("Option.ini") + "[RoomKeys]\r\nPort=1\r\nUser=pms\r\nSecret=s3cret\r\n");
         },
         "[RoomKeys] Secret"},
        {"plain HTTP on the network",
         [](const ServerFolder& folder) {
             folder.Dir.Write("Option.ini", folder.Dir.Read("Option.ini")
                                                + "[RoomKeys]\r\nPort=1\r\nListenAddress=0.0.0.0\r\nUser=pms\r\nSecret="
                                                + AdminPassword::Hash("x") + "\r\n");
         },
         "[RoomKeys] ListenAddress"},
    });
}

} // namespace
