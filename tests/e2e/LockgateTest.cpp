#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ServerFolder.h"
#include "support/ServerProcess.h"
#include "support/SqliteFile.h"
#include "support/TcpClient.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;

bool Connects(uint16_t port)
{
    try {
        TcpClient probe(port);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

TEST(Headless, ServesUntilSigtermThenStopsCleanly)
{
    // Both signals have to give the same clean stop. Each round gets a new folder and port, so
    // nothing carries over from the first.
    for (int signal : {SIGTERM, SIGINT}) {
        ServerFolder folder;
        ServerProcess server = folder.Start();
        ASSERT_TRUE(server.WaitUntilListening(folder.Port)) << server.Stderr();
        EXPECT_EQ(Exchange(folder.Port, "<Request type=\"ReadCard\"/>"), ReadCardAnswer);
        EXPECT_EQ(server.Stop(signal), 0);
        // Compares the whole output, so any extra line fails the test as well.
        EXPECT_EQ(server.Stdout(), "门锁接口监听服务器已经启动...\n接口监听服务器已经停止。\n");
        // No Client.db in the folder: start-up logs it and goes on.
        const std::string log = folder.Log();
        EXPECT_NE(log.find("系统初始化成功\r\n"), std::string::npos) << log;
        EXPECT_NE(log.find("Client.db"), std::string::npos) << log;
        // Serving must not create the database; that is left to --create-db.
        EXPECT_FALSE(folder.Dir.Exists("Client.db"));
    }
}

// The police and member-card kinds run on their simulated devices, their state files named through
// the environment.
TEST(Headless, PoliceKindAnswersTheGuestRecord)
{
    ServerFolder folder;
    // Holds just some of the guest's fields. In the answer the others appear as empty elements,
    // except for IdCardTypeID and SalutationID, which come out as 11 and 2, and the & in the name
    // is escaped.
    folder.Dir.Write("PoliceSim.ini", "[Guest]\r\nPresent=1\r\nRoomNo=0301\r\nName=张三 & 李四\r\nGenderID=1\r\n");
    ServerProcess server = folder.Start({"--kind", "police"});
    ASSERT_TRUE(server.WaitUntilListening(folder.Port)) << server.Stderr();
    EXPECT_EQ(Exchange(folder.Port, "<Request/>"),
              "<PoliceResponse><Guest><RoomNo>0301</RoomNo><EnterTime></EnterTime><IdCardTypeID>11</IdCardTypeID>"
              "<IdCardNo></IdCardNo><Name>张三 &amp; 李四</Name><Nationality></Nationality><GenderID>1</GenderID>"
              "<SalutationID>2</SalutationID><CountryCode></CountryCode><ProvinceCode></ProvinceCode><Address>"
              "</Address><Birthday></Birthday></Guest></PoliceResponse>"
                  + std::string(1, '\0'));
    EXPECT_EQ(server.Stop(SIGTERM), 0);
    EXPECT_EQ(server.Stdout(), "公安接口监听服务器已经启动...\n接口监听服务器已经停止。\n");
}

TEST(Headless, MemberCardKindReadsTheCard)
{
    ServerFolder folder;
    folder.Dir.Write("MemberSim.ini", "[Card]\r\nCardNo=8800-1234\r\nPassword=pw\r\nGuestName=王五\r\n");
    ServerProcess server = folder.Start({"--kind=3"});
    ASSERT_TRUE(server.WaitUntilListening(folder.Port)) << server.Stderr();
    EXPECT_EQ(
        Exchange(folder.Port, "<Request type=\"ReadMemberCard\"><ID/><Flag>1</Flag><Channel>11</Channel></Request>"),
        "<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode><ResultMessage>读卡成功</ResultMessage>"
        "<CardNo>88001234</CardNo><ExpireDate></ExpireDate><GuestName>王五</GuestName><Score></Score>"
        "<Password>pw</Password></DoorResponse>"
            + std::string(1, '\0'));
    EXPECT_EQ(server.Stop(SIGTERM), 0);
    EXPECT_EQ(server.Stdout(), "会员卡接口监听服务器已经启动...\n接口监听服务器已经停止。\n");
    const std::string state = folder.Dir.Read("MemberSim.ini");
    EXPECT_NE(state.find("Operation=Read\r\nReadFlag=1\r\nChannel=11\r\n"), std::string::npos) << state;
}

// Only the door-lock kind keeps card records: the others open no database, so one that cannot be
// opened is nothing to them, while the door-lock kind says so in its log.
TEST(Headless, OnlyTheDoorlockKindOpensTheDatabase)
{
    for (const auto& [kind, opens] : {std::pair{"door", true}, {"police", false}, {"member", false}}) {
        SCOPED_TRACE(kind);
        ServerFolder folder;
        // A folder under the database's name exists but cannot be opened as a database, so a kind
        // that tries leaves an error in the log. A missing file would not do as well, since
        // start-up goes on without one.
        std::filesystem::create_directory(folder.Dir.File("Client.db"));
        ServerProcess server = folder.Start({"--kind", kind});
        ASSERT_TRUE(server.WaitUntilListening(folder.Port)) << server.Stderr();
        EXPECT_EQ(server.Stop(SIGTERM), 0);
        // Compares two booleans, so the message has to be present for the door-lock kind and
        // absent for the other two.
        EXPECT_EQ(folder.Log().find("无法打开数据库") != std::string::npos, opens) << folder.Log();
    }
}

// An encoder that did not open is said on standard error, where a service's operator looks (the
// journal), with why; the service serves all the same, as the window does.
TEST(Headless, AnEncoderThatDidNotOpenIsSaidOnStandardError)
{
    struct Case {
        const char* what;
        const char* sn;
        const char* encoder;
        std::string error;
    };
    const char* valid = "0123456789ABCDEFGHIJ0123456789abcdefghij";
    const Case cases[] = {
        {"opens", valid, "", ""},
        {"wrong hotel code", "0123456789", "", "编码器未打开：酒店序列号不正确\n"},
        {"not connected", valid, "Connected=0\r\n", "编码器未打开：发卡器未连接\n"},
        {"open refused", valid, "OpenResult=-12\r\n", "编码器未打开：与发卡器通讯出错\n"},
    };
    for (const Case& c : cases) {
        ServerFolder folder;
        std::string options = folder.Dir.Read("Option.ini");
        options.replace(options.find(valid), std::string(valid).size(), c.sn);
        folder.Dir.Write("Option.ini", options);
        folder.ScriptEncoder(c.encoder);
        std::filesystem::create_directory(folder.Dir.File("Db"));
        // The result messages beside the program: why the encoder did not open.
        std::filesystem::copy_file(std::string(LOCKGATE_BIN_DIR) + "/Db/EncodeMsg.ini",
                                   folder.Dir.File("Db/EncodeMsg.ini"));
        ServerProcess server = folder.Start();
        ASSERT_TRUE(server.WaitUntilListening(folder.Port)) << c.what << ": " << server.Stderr();
        EXPECT_EQ(server.Stop(SIGTERM), 0) << c.what;
        EXPECT_EQ(server.Stderr(), c.error) << c.what;
    }
}

TEST(Headless, AnAccessListInForceIsPrintedAndRefusedPeersAreLogged)
{
    ServerFolder folder("[Access]\r\nAllowedPeers=127.0.0.1\r\n");
    ServerProcess server = folder.Start();
    ASSERT_TRUE(server.WaitUntilListening(folder.Port)) << server.Stderr();
    EXPECT_TRUE(TcpClient("127.0.0.2", "127.0.0.1", folder.Port).ClosedByServer());
    EXPECT_EQ(Exchange(folder.Port, "<Request type=\"ReadCard\"/>"), ReadCardAnswer);
    EXPECT_EQ(server.Stop(SIGTERM), 0);
    EXPECT_EQ(server.Stdout(),
              "门锁接口监听服务器已经启动...\n只接受以下地址的连接: 127.0.0.1\n接口监听服务器已经停止。\n");
    const std::string log = folder.Log();
    EXPECT_NE(log.find(" 拒绝连接: 127.0.0.2\r\n"), std::string::npos) << log;
}

// Settings that cannot be read or used let nobody in rather than everybody: nothing listens, and
// standard error names the file and what is wrong with it.
TEST(Headless, SettingsThatCannotBeUsedEndWithStatusOne)
{
    namespace fs = std::filesystem;
    const auto options = [](const ServerFolder& f) { return f.Dir.File("Option.ini"); };
    const auto withPort = [](const char* port) {
        return [port](const ServerFolder& f) {
            f.Dir.Write("Option.ini", "[SysOption]\r\nDoorlockPortNo=" + std::string(port) + "\r\n");
        };
    };
    ExpectSettingsRefused({
        {"access entry",
         [](const ServerFolder& f) {
             f.Dir.Write("Option.ini", "[SysOption]\r\nDoorlockPortNo=" + std::to_string(f.Port)
                                           + "\r\n[Access]\r\nAllowedPeers=127.0.0.1, 10.0.1.0/33\r\n");
         },
         " 中的 [Access] AllowedPeers：\"10.0.1.0/33\"的前缀长度不是 0 到 32 的整数。"},
        {"folder",
         [&](const ServerFolder& f) {
             fs::remove(options(f));
             fs::create_directory(options(f));
         },
         "：是文件夹，不是文件。"},
        {"NUL byte",
         [](const ServerFolder& f) {
             // The reader would stop at the NUL and drop [Access].
             f.Dir.Write("Option.ini", "[SysOption]\r\nDoorlockPortNo=" + std::to_string(f.Port) + std::string(1, '\0')
                                           + "\r\n[Access]\r\nAllowedPeers=::1\r\n");
         },
         "：含有 NUL 字节。"},
        {"fraction", withPort("19116.5"),
         " 中的 [SysOption] DoorlockPortNo：\"19116.5\" 不是 1 到 65535 之间的端口号。"},
        {"trailing text", withPort("19116 abc"), "\"19116 abc\" 不是 1 到 65535 之间的端口号。"},
        {"huge", withPort("99999999999999999999"), "\"99999999999999999999\" 不是 1 到 65535 之间的端口号。"},
        {"zero", withPort("0"), "\"0\" 不是 1 到 65535 之间的端口号。"},
        {"past the last", withPort("65536"), "\"65536\" 不是 1 到 65535 之间的端口号。"},
    });
}

TEST(CreateDb, NeverTouchesAnExistingFile)
{
    TempDir dir;
    ServerProcess create("lockgate", {"--create-db", "--dir", dir.Path()}, dir.Path());
    ASSERT_EQ(create.Wait(), 0);
    ASSERT_TRUE(dir.Exists("Client.db"));
    // The full content is kept, so that any change made by the second run shows up, not just a
    // lost file.
    const std::string before = dir.Read("Client.db");
    ServerProcess again("lockgate", {"--create-db", "--dir", dir.Path()}, dir.Path());
    EXPECT_NE(again.Wait(), 0);
    EXPECT_NE(again.Stderr().find("Client.db"), std::string::npos);
    EXPECT_EQ(dir.Read("Client.db"), before);

    // A wrong command line has its own status 2, apart from the 1 of a start that failed.
    ServerProcess wrong("lockgate", {"--no-such-option"}, dir.Path());
    EXPECT_EQ(wrong.Wait(), 2);
    EXPECT_NE(wrong.Stderr().find("Usage:"), std::string::npos);
}

// Every request answered "200" has its whole record on disk, even when the server is killed in the
// middle of a stream from several clients.
TEST(CrashSafety, AnsweredIssuesSurviveAKillAndTheServerComesBackAtOnce)
{
    ServerFolder folder("UseNativeDoorlockDb=1\r\nSaveDoorlockRecord=1\r\n");
    ServerProcess create("lockgate", {"--create-db", "--dir", folder.Dir.Path()}, folder.Dir.Path());
    ASSERT_EQ(create.Wait(), 0);
    ServerProcess server = folder.Start();
    ASSERT_TRUE(server.WaitUntilListening(folder.Port));

    // Eight clients at once, so that the answers of several requests wait on one disk flush.
    constexpr int Clients = 8;
    std::mutex answeredLock;
    std::set<std::string> answered;
    std::atomic<int> count{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> clients;
    for (int first = 0; first < Clients; ++first)
        clients.emplace_back([&, first] {
            for (int n = first; n < 100000 && !stop; n += Clients) {
                std::optional<std::string> answer;
                try {
                    answer = Exchange(folder.Port, IssueCardRequest(n));
                } catch (const std::exception&) {
                    return; // the server is gone
                }
                if (answer && answer->find("<ResultCode>200</ResultCode>") != std::string::npos) {
                    std::lock_guard lock(answeredLock);
                    answered.insert("R" + std::to_string(n));
                    ++count;
                }
            }
        });
    while (count < 200 && server.WaitUntilListening(folder.Port, 10))
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(server.Kill(), 128 + 9);
    stop = true;
    for (std::thread& client : clients)
        client.join();
    ASSERT_GE(answered.size(), 200u);
    // The killed server's listening socket may outlast its process a moment (wine closes it after
    // the process has ended): the restart is to find the port free, not the old server on it.
    for (int i = 0; i < 500 && Connects(folder.Port); ++i)
        std::this_thread::sleep_for(10ms);

    ServerProcess restarted = folder.Start();
    ASSERT_TRUE(restarted.WaitUntilListening(folder.Port, 2000));
    EXPECT_EQ(Exchange(folder.Port, "<Request type=\"ReadCard\"/>"), ReadCardAnswer);
    EXPECT_EQ(restarted.Stop(SIGTERM), 0);

    std::set<std::string> stored;
    for (const SqliteFile::Row& row : SqliteFile(folder.Dir.File("Client.db"))
                                          .Query("select RegisterId, CardNo, RoomNo, CheckInTime, CheckOutTime, "
                                                 "GuestName, OpratingTime from T_IssueCardRecord")) {
        const std::string& registerId = row[0];
        stored.insert(registerId);
        EXPECT_EQ(row[1], "439041101");
        EXPECT_EQ(row[2].substr(0, 4), "0102");
        EXPECT_EQ(row[3], "2026-12-15 14:00:00");
        EXPECT_EQ(row[4], "2026-12-17 12:00:00");
        EXPECT_EQ(row[5], "Guest " + registerId.substr(1));
        EXPECT_EQ(row[6].size(), 19u);
    }
    for (const std::string& id : answered)
        EXPECT_TRUE(stored.count(id)) << id << " was answered 200 but has no record";
}

} // namespace
