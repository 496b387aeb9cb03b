// What a monitor reads from a running lockgate's console: /healthz and a real scrape of /metrics,
// over the simulated encoder's state file and a real SQLite file.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include <httplib.h>

#include "ServerFolder.h"
#include "store/DoorlockRecordManager.h"
#include "support/MetricsText.h"
#include "support/ServerProcess.h"
#include "support/SqliteFile.h"
#include "support/TcpClient.h"

namespace {

/// A lockgate running on a folder, for as long as it lives.
struct Running {
    explicit Running(const ServerFolder& folder) : Process(folder.Start()) {}
    ServerProcess Process;
};

class ConsoleHealthTest : public ::testing::Test {
protected:
    /// Runs lockgate with the console on, SaveDoorlockRecord as given, and `extra` sections.
    void Start(bool saveRecords, const std::string& extra = "")
    {
        const std::string port = std::to_string(Folder.Port);
        Folder.Dir.Write("Option.ini", "[SysOption]\r\nDoorlockPortNo=" + port
                                           + "\r\n[DoorlockOption]\r\nSn=0123456789ABCDEFGHIJ0123456789abcdefghij\r\n"
                                             "SaveDoorlockRecord="
                                           + (saveRecords ? "1" : "0") + "\r\n[Web]\r\nPort=" + std::to_string(WebPort)
                                           + "\r\n" + extra);
        // The encoder's result messages, as the package installs them beside the data.
        std::filesystem::create_directories(Folder.Dir.File("Db"));
        std::filesystem::copy_file(LOCKGATE_BIN_DIR "/Db/EncodeMsg.ini", Folder.Dir.File("Db/EncodeMsg.ini"),
                                   std::filesystem::copy_options::overwrite_existing);
        Server.emplace(Folder);
        ASSERT_TRUE(Server->Process.WaitUntilListening(WebPort)) << Server->Process.Stderr();
    }

    /// The status and the body of GET `path`.
    std::pair<int, std::string> Get(const char* path) const
    {
        httplib::Client client("127.0.0.1", WebPort);
        client.set_read_timeout(10, 0);
        const httplib::Result result = client.Get(path);
        if (!result)
            return {0, "no answer"};
        return {result->status, result->body};
    }

    std::string Xml(const std::string& request) const { return Exchange(Folder.Port, request).value_or("no answer"); }

    ServerFolder Folder;
    const uint16_t WebPort = FreeLoopbackPort();
    std::optional<Running> Server;
};

const std::pair<int, std::string> Healthy{200, "ok\n"};

TEST_F(ConsoleHealthTest, AnEncoderThatStopsAnsweringAndAStoreThatLosesRecordsAreUnhealthyUntilTheyRecover)
{
    CreateDatabase(Folder.Dir.File("Client.db"));
    Start(true);
    EXPECT_EQ(Get("/healthz"), Healthy);

    const std::string readCard = "<Request type=\"ReadCard\"/>";
    Folder.ScriptEncoder("Opened=1\r\nConnected=0\r\n");
    EXPECT_NE(Xml(readCard).find("<ResultCode>500</ResultCode>"), std::string::npos);
    EXPECT_EQ(Get("/healthz"), std::make_pair(503, std::string("发卡器没有应答：发卡器未连接\n")));
    // No card on the encoder is an answer.
    Folder.Dir.Write("EncoderSim.ini", "[Encoder]\r\nOpened=1\r\n[Card]\r\nPresent=0\r\n");
    Xml(readCard);
    EXPECT_EQ(Get("/healthz"), Healthy);

    Folder.ScriptEncoder("Opened=1\r\n");
    SqliteFile raw(Folder.Dir.File("Client.db"));
    raw.Exec("alter table T_IssueCardRecord rename to Moved");
    EXPECT_NE(Xml(IssueCardRequest(1)).find("<ResultCode>200</ResultCode>"), std::string::npos);
    EXPECT_EQ(Get("/healthz"), std::make_pair(503, std::string("数据库最近一次写入失败，发卡记录无法保存\n")));
    raw.Exec("alter table Moved rename to T_IssueCardRecord");
    Xml(IssueCardRequest(2));
    EXPECT_EQ(Get("/healthz"), Healthy);

    const auto [status, metrics] = Get("/metrics");
    EXPECT_EQ(status, 200);
    EXPECT_EQ(ProblemsOfMetricsText(metrics), std::vector<std::string>{});
    for (const char* line : {
             "lockgate_requests_total{source=\"xml\",type=\"ReadCard\",result=\"failed\",code=\"500\"} 2\n",
             "lockgate_requests_total{source=\"xml\",type=\"IssueCard\",result=\"ok\",code=\"200\"} 2\n",
             "lockgate_request_seconds_bucket{source=\"xml\",type=\"IssueCard\",le=\"30\"} 2\n",
             "lockgate_store_failures_total 1\n",
         })
        EXPECT_NE(metrics.find(line), std::string::npos) << line << metrics;
    // Prometheus's own checker, where it is installed.
    if (FILE* check =
            ::popen("command -v promtool >/dev/null || exit 0; promtool check metrics >/dev/null 2>&1", "w")) {
        std::fwrite(metrics.data(), 1, metrics.size(), check);
        const int status = ::pclose(check);
        EXPECT_EQ(status, 0) << "promtool check metrics refuses the text";
    }
}

TEST_F(ConsoleHealthTest, AMissingDatabaseIsUnhealthyOnlyWhileRecordsAreKept)
{
    for (const bool save : {true, false}) {
        SCOPED_TRACE(save);
        Start(save);
        EXPECT_EQ(Get("/healthz"),
                  save ? std::make_pair(503, std::string("数据库未打开，发卡记录无法保存\n")) : Healthy);
        EXPECT_EQ(Server->Process.Stop(SIGTERM), 0);
        Server.reset();
    }
}

// Each series names where its requests came from: here the XML port and the FIAS link, whose stay
// that ends before it starts is refused, and whose request for another desk (which is not there)
// is carried out off the lane and noted all the same.
TEST_F(ConsoleHealthTest, TheMetricsNameTheSourceOfEachRequest)
{
    const uint16_t fiasPort = FreeLoopbackPort();
    const uint16_t absentDesk = FreeLoopbackPort();
    Start(false, "[Fias]\r\nMode=server\r\nPort=" + std::to_string(fiasPort)
                     + "\r\nKeyCoder=1\r\nDesks=2=127.0.0.1:" + std::to_string(absentDesk) + "\r\n");
    ASSERT_TRUE(Server->Process.WaitUntilListening(fiasPort));
    Xml("<Request type=\"ReadCard\"/>");
    {
        TcpClient pms(fiasPort);
        // LE ends the link once both are answered, so everything sent comes before the close.
        pms.Send("\x02KR|RN15|GD991231|\x03\x02KR|RN15|GD000101|\x03\x02KR|KC2|RN16|GD991231|\x03\x02LE|\x03");
        const std::string sent = pms.ReceiveAll(10000).value_or("");
        EXPECT_NE(sent.find("KA|ASOK|RN15|"), std::string::npos) << sent;
        EXPECT_NE(sent.find("CT离店时间早于入住时间|"), std::string::npos) << sent;
    }
    const auto [status, metrics] = Get("/metrics");
    EXPECT_EQ(ProblemsOfMetricsText(metrics), std::vector<std::string>{});
    for (const char* line : {
             "lockgate_requests_total{source=\"xml\",type=\"ReadCard\",result=\"ok\",code=\"200\"} 1\n",
             "lockgate_requests_total{source=\"fias\",type=\"KR\",result=\"ok\",code=\"OK\"} 1\n",
             "lockgate_requests_total{source=\"fias\",type=\"KR\",result=\"failed\",code=\"UR\"} 2\n",
             "lockgate_request_seconds_count{source=\"fias\",type=\"KR\"} 3\n",
         })
        EXPECT_NE(metrics.find(line), std::string::npos) << line << metrics;
}

} // namespace
