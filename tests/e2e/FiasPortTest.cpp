// lockgate's FIAS key link over real TCP, either way round, with the test playing the PMS: the
// handshake, key requests with their records, a lost and a replaced link, LE, and a request
// carried out at another desk's lockgate.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>
#include <thread>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/Descriptor.h"
#include "fias/FiasRecord.h"
#include "support/ServerProcess.h"
#include "support/SqliteFile.h"
#include "support/TcpClient.h"

#include "ServerFolder.h"

namespace {

using namespace std::chrono_literals;

/// Options of the door-lock section that keep the records.
const std::string Records = "UseNativeDoorlockDb=1\r\nSaveDoorlockRecord=1\r\n";
/// The card number of ServerFolder's simulated encoder.
constexpr const char* CardNo = "439041101";

/// The PMS's end of one connection: records out, records in, each within a time-out.
class Pms {
public:
    explicit Pms(int fd) : Fd_(fd) {}

    /// Connects to lockgate's link, trying for a while as lockgate starts.
    static Pms Connect(uint16_t port)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            TDescriptor fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(port);
            if (::connect(fd.Fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                return Pms(fd.Release());
            std::this_thread::sleep_for(100ms);
        }
        ADD_FAILURE() << "no link on port " << port;
        return Pms(-1);
    }

    void Send(const std::string& text) const
    {
        const std::string bytes = '\x02' + text + '\x03';
        ASSERT_EQ(::send(Fd_.Fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }

    /// The next record lockgate sends; nullopt when it closed the link or sent nothing in time.
    std::optional<TFiasRecord> Next()
    {
        for (;;) {
            const size_t start = Received_.find('\x02');
            const size_t end = Received_.find('\x03', start);
            if (start != std::string::npos && end != std::string::npos) {
                const std::string text = Received_.substr(start + 1, end - start - 1);
                Received_.erase(0, end + 1);
                return TFiasRecord::Parse(text);
            }
            if (!Receive())
                return std::nullopt;
        }
    }

    /// The next record's type; "" when none came.
    std::string NextType()
    {
        const std::optional<TFiasRecord> record = Next();
        return record ? record->Type : "";
    }

    /// Sends a key request and gives its KA.
    TFiasRecord Ask(const std::string& request)
    {
        Send(request);
        const std::optional<TFiasRecord> answer = Next();
        return answer.value_or(TFiasRecord{"none", {}});
    }

    /// Whether lockgate closed the connection, with nothing more than `records` before.
    bool ClosedAfter(const std::vector<std::string>& records = {})
    {
        for (const std::string& type : records)
            if (NextType() != type)
                return false;
        return !Next() && Closed_;
    }

private:
    bool Receive()
    {
        pollfd ready{Fd_.Fd(), POLLIN, 0};
        if (::poll(&ready, 1, 10000) <= 0)
            return false;
        char chunk[4096];
        const ssize_t n = ::recv(Fd_.Fd(), chunk, sizeof chunk, 0);
        if (n <= 0) {
            Closed_ = true;
            return false;
        }
        Received_.append(chunk, static_cast<size_t>(n));
        return true;
    }

    TDescriptor Fd_;
    std::string Received_;
    bool Closed_ = false;
};

/// The link's description, as lockgate answers an LS.
const std::vector<std::string> Description{"LD", "LR", "LR", "LR", "LR", "LA"};

std::vector<std::string> Types(Pms& pms, size_t count)
{
    std::vector<std::string> types;
    for (size_t i = 0; i < count; ++i)
        types.push_back(pms.NextType());
    return types;
}

/// A listening socket on loopback where the test plays a PMS that lockgate connects to.
class PmsListener {
public:
    PmsListener() : Fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        const int on = 1;
        ::setsockopt(Fd_.Fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(Fd_.Fd(), reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::getsockname(Fd_.Fd(), reinterpret_cast<sockaddr*>(&address), &length);
        Port = ntohs(address.sin_port);
    }
    /// Until then, lockgate's attempts are refused.
    void Listen() const { ::listen(Fd_.Fd(), 4); }
    /// lockgate's next connection; fails the test when none comes in time.
    Pms Accept() const
    {
        pollfd ready{Fd_.Fd(), POLLIN, 0};
        if (::poll(&ready, 1, 10000) <= 0) {
            ADD_FAILURE() << "lockgate did not connect";
            return Pms(-1);
        }
        return Pms(::accept4(Fd_.Fd(), nullptr, nullptr, SOCK_CLOEXEC));
    }

    uint16_t Port = 0;

private:
    TDescriptor Fd_;
};

void CreateDatabase(const ServerFolder& folder)
{
    ServerProcess create("lockgate", {"--create-db", "--dir", folder.Dir.Path()}, folder.Dir.Path());
    ASSERT_EQ(create.Wait(), 0) << create.Stderr();
}

std::string IssueRows(const ServerFolder& folder)
{
    return SqliteFile(folder.Dir.File("Client.db")).Scalar("SELECT count(*) FROM T_IssueCardRecord");
}

/// Waits until standard output holds `text`.
bool Shows(const ServerProcess& server, const std::string& text)
{
    for (int i = 0; i < 100; ++i) {
        if (server.Stdout().find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

/// Waits until the folder's log holds `text`.
bool Logs(const ServerFolder& folder, const std::string& text)
{
    for (int i = 0; i < 100; ++i) {
        if (folder.Log().find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

} // namespace

TEST(FiasPort, ServesThePmsThatConnectsAndTheNextOneReplacesIt)
{
    const uint16_t linkPort = FreeLoopbackPort();
    ServerFolder folder(Records + "[Fias]\r\nMode=server\r\nPort=" + std::to_string(linkPort) + "\r\n");
    CreateDatabase(folder);
    ServerProcess server = folder.Start();
    ASSERT_TRUE(server.WaitUntilListening(folder.Port));

    Pms first = Pms::Connect(linkPort);
    EXPECT_EQ(first.NextType(), "LS");
    first.Send("LS|DA261216|TI120000|");
    EXPECT_EQ(Types(first, Description.size()), Description);

    const TFiasRecord keys = first.Ask("KR|KC1|K#2|RN0101|WS7|GN王|GD991231|");
    EXPECT_EQ(keys.Type, "KA");
    EXPECT_EQ(keys.Field("AS"), "OK") << keys.Text();
    EXPECT_EQ(keys.Field("WS"), "7");
    EXPECT_EQ(keys.Field("RN"), "0101");
    EXPECT_EQ(keys.Field("$2"), CardNo);
    EXPECT_EQ(IssueRows(folder), "2");
    // The XML port serves beside the link.
    EXPECT_NE(Exchange(folder.Port, "<Request type=\"ReadCard\"/>").value_or("").find("<CardNo>"),
              std::string::npos);

    Pms second = Pms::Connect(linkPort);
    EXPECT_TRUE(first.ClosedAfter({"LE"}));
    EXPECT_EQ(second.NextType(), "LS");
    const TFiasRecord read = second.Ask("KZ|KC1|");
    EXPECT_EQ(read.Field("AS"), "OK") << read.Text();
    EXPECT_EQ(read.Field("$2"), CardNo);
    EXPECT_EQ(read.Field("KT"), "D");
    second.Send("LE|");
    EXPECT_TRUE(second.ClosedAfter());

    EXPECT_EQ(server.Stop(SIGTERM), 0);
    const std::string out = server.Stdout();
    for (const std::string& line : {"FIAS 链路在端口 " + std::to_string(linkPort) + " 等待 PMS 连接",
                                    std::string("FIAS 链路已连接：127.0.0.1:"), std::string("另一个 PMS 连接取代了它"),
                                    std::string("对方结束了链路")})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    EXPECT_NE(folder.Log().find("\tKR|KC1|K#2|RN0101|WS7|"), std::string::npos);
}

TEST(FiasPort, ConnectsToThePmsAndAgainAfterAFailureADropAndLE)
{
    PmsListener pms;
    ServerFolder folder("[Fias]\r\nMode=client\r\nHost=127.0.0.1\r\nPort=" + std::to_string(pms.Port)
                        + "\r\nRetrySeconds=1\r\n");
    CreateDatabase(folder);
    ServerProcess server = folder.Start();
    ASSERT_TRUE(Shows(server, "FIAS 链路：PMS 127.0.0.1:" + std::to_string(pms.Port) + " 无法连接："));
    pms.Listen();

    Pms first = pms.Accept();
    EXPECT_EQ(first.NextType(), "LS");
    const TFiasRecord erased = first.Ask("KD|KC1|WS3|");
    EXPECT_EQ(erased.Field("AS"), "OK") << erased.Text();
    EXPECT_EQ(erased.Field("WS"), "3");
    first = Pms(-1); // the PMS drops the link

    Pms second = pms.Accept();
    EXPECT_EQ(second.NextType(), "LS");
    second.Send("LE|");
    EXPECT_TRUE(second.ClosedAfter());

    Pms third = pms.Accept();
    EXPECT_EQ(third.NextType(), "LS");
    EXPECT_EQ(server.Stop(SIGTERM), 0);
    EXPECT_TRUE(third.ClosedAfter({"LE"}));
    const std::string out = server.Stdout();
    for (const char* line : {"FIAS 链路连接 PMS 127.0.0.1:", "对方断开了连接", "对方结束了链路"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

TEST(FiasPort, ARequestForAnotherDeskIsCarriedOutThere)
{
    ServerFolder other(Records);
    CreateDatabase(other);
    ServerProcess otherDesk = other.Start();
    ASSERT_TRUE(otherDesk.WaitUntilListening(other.Port));

    const uint16_t linkPort = FreeLoopbackPort();
    ServerFolder here(Records + "[Fias]\r\nMode=server\r\nPort=" + std::to_string(linkPort)
                      + "\r\nKeyCoder=1\r\nDesks=2=127.0.0.1:" + std::to_string(other.Port) + "\r\n");
    CreateDatabase(here);
    ServerProcess server = here.Start();
    Pms pms = Pms::Connect(linkPort);
    EXPECT_EQ(pms.NextType(), "LS");

    const TFiasRecord there = pms.Ask("KR|KC2|RN0202|GD991231|");
    EXPECT_EQ(there.Field("AS"), "OK") << there.Text();
    EXPECT_EQ(there.Field("KC"), "2");
    EXPECT_EQ(there.Field("$2"), CardNo);
    EXPECT_EQ(IssueRows(other), "1");
    EXPECT_EQ(IssueRows(here), "0");

    const TFiasRecord unknown = pms.Ask("KR|KC9|RN0202|GD991231|");
    EXPECT_EQ(unknown.Field("AS"), "UR") << unknown.Text();
    EXPECT_EQ(IssueRows(other), "1");
    EXPECT_EQ(server.Stop(SIGTERM), 0);
}

// A stop while a key request waits behind a request stuck in the encoder ends the link at once,
// the key request unanswered and never carried out, and the run once the encoder lets go.
TEST(FiasPort, AStopDropsAKeyRequestWaitingBehindTheEncoder)
{
    const uint16_t linkPort = FreeLoopbackPort();
    ServerFolder folder(Records + "[Fias]\r\nMode=server\r\nPort=" + std::to_string(linkPort) + "\r\n");
    CreateDatabase(folder);
    ServerProcess server = folder.Start();
    ASSERT_TRUE(server.WaitUntilListening(folder.Port));
    Pms pms = Pms::Connect(linkPort);
    EXPECT_EQ(pms.NextType(), "LS");

    // Another program holds the encoder: the erase that comes next holds the lane inside it.
    TDescriptor encoder(::open(folder.Dir.File("EncoderSim.ini.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_EQ(::flock(encoder.Fd(), LOCK_EX), 0);
    std::future<std::optional<std::string>> erase =
        std::async(std::launch::async, [&folder] { return Exchange(folder.Port, "<Request type=\"EraseCard\"/>"); });
    ASSERT_TRUE(Logs(folder, "执行操作->"));
    pms.Send("KR|KC1|RN0101|WS7|GD991231|");
    ASSERT_TRUE(Logs(folder, "\tKR|KC1|RN0101|"));
    ASSERT_EQ(::kill(server.Pid(), SIGTERM), 0);
    EXPECT_TRUE(pms.ClosedAfter({"LE"})) << "the link waited for the encoder";
    encoder = TDescriptor(-1);
    EXPECT_EQ(server.Wait(), 0);
    erase.wait();
    EXPECT_EQ(IssueRows(folder), "0");
    EXPECT_NE(folder.Dir.Read("EncoderSim.ini").find("Blank=1"), std::string::npos) << "the erase was not the last";
    EXPECT_NE(server.Stdout().find("：程序停止"), std::string::npos) << server.Stdout();
}

// A stop that comes while a key request is still being carried out ends the link with LE too, so
// that the PMS knows the link is down rather than waiting for an answer.
TEST(FiasPort, AStopWhileAKeyRequestIsCarriedOutStillEndsTheLinkWithLE)
{
    // Another desk that takes the connection and never answers holds the request.
    PmsListener desk;
    desk.Listen();
    const uint16_t linkPort = FreeLoopbackPort();
    ServerFolder folder("[Fias]\r\nMode=server\r\nPort=" + std::to_string(linkPort)
                        + "\r\nKeyCoder=1\r\nDesks=2=127.0.0.1:" + std::to_string(desk.Port) + "\r\n");
    ServerProcess server = folder.Start();
    Pms pms = Pms::Connect(linkPort);
    EXPECT_EQ(pms.NextType(), "LS");
    pms.Send("KZ|KC2|");
    for (int i = 0; i < 500 && folder.Log().find("转交发卡台 2") == std::string::npos; ++i)
        std::this_thread::sleep_for(10ms);

    // The desk still holds its connection unanswered: the stop does not wait for it.
    const auto stopped = std::chrono::steady_clock::now();
    ::kill(server.Pid(), SIGTERM);
    EXPECT_TRUE(pms.ClosedAfter({"LE"}));
    EXPECT_EQ(server.Wait(5000 + 1000), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 5000ms + 1000ms);
}

// A desk that takes the connection and never answers holds neither the lane (an XML request here
// answers at once) nor the order of the link's answers (the local key request asked after it is
// answered after it).
TEST(FiasPort, ASilentDeskHoldsNeitherTheLaneNorTheOrderOfAnswers)
{
    PmsListener desk;
    desk.Listen();
    const uint16_t linkPort = FreeLoopbackPort();
    ServerFolder folder("[Fias]\r\nMode=server\r\nPort=" + std::to_string(linkPort)
                        + "\r\nKeyCoder=1\r\nDesks=2=127.0.0.1:" + std::to_string(desk.Port) + "\r\n");
    ServerProcess server = folder.Start();
    ASSERT_TRUE(server.WaitUntilListening(folder.Port));
    Pms pms = Pms::Connect(linkPort);
    EXPECT_EQ(pms.NextType(), "LS");
    pms.Send("KZ|KC2|");
    ASSERT_TRUE(Logs(folder, "转交发卡台 2"));
    pms.Send("KZ|KC1|");

    // Well within the desk's 10 s.
    EXPECT_NE(Exchange(folder.Port, "<Request type=\"ReadCard\"/>").value_or("").find("<CardNo>439041101</CardNo>"),
              std::string::npos);
    desk = PmsListener(); // the desk's connection is reset: its request ends
    const TFiasRecord remote = pms.Next().value_or(TFiasRecord{"none", {}});
    EXPECT_EQ(remote.Field("KC"), "2") << remote.Text();
    EXPECT_EQ(remote.Field("AS"), "UR") << remote.Text();
    const TFiasRecord local = pms.Next().value_or(TFiasRecord{"none", {}});
    EXPECT_EQ(local.Field("KC"), "1") << local.Text();
    EXPECT_EQ(local.Field("AS"), "OK") << local.Text();
    EXPECT_EQ(server.Stop(SIGTERM), 0);
}

// A link that cannot listen must not leave the XML port passing for the whole service.
TEST(FiasPort, ATakenLinkPortMeansNothingServes)
{
    PmsListener taken;
    taken.Listen();
    ServerFolder folder("[Fias]\r\nMode=server\r\nPort=" + std::to_string(taken.Port) + "\r\n");
    ServerProcess server = folder.Start();
    EXPECT_EQ(server.Wait(), 1);
    EXPECT_NE(server.Stdout().find("没有在监听：FIAS 端口 " + std::to_string(taken.Port) + " 无法使用"),
              std::string::npos)
        << server.Stdout();
    EXPECT_NE(server.Stderr().find("Could not bind socket"), std::string::npos) << server.Stderr();
}
