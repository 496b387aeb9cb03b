// The decision at accept and the refusal lines it leaves in the log, on a clock the test moves.
#include <gtest/gtest.h>

#include "net/PeerAccess.h"
#include "net/RefusalLog.h"
#include "net/SocketApi.h"
#include "store/LogFile.h"
#include "support/LogText.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;

class RefusalTest : public ::testing::Test {
protected:
    std::vector<std::string> Logged() const { return LogFileMessages(Dir.File("test.LOG")); }

    static TIpAddress Address(const char* text) { return *TIpAddress::Parse(text); }

    TempDir Dir;
    std::shared_ptr<TLogFile> Log = std::make_shared<TLogFile>(Dir.File("test.LOG"));
    std::chrono::steady_clock::time_point Now{};
    TRefusalLog::TClock Clock = [this] { return Now; };
};

TEST_F(RefusalTest, EachAddressIsNamedAtMostOnceAMinute)
{
    TRefusalLog refusals(Log, Clock);
    refusals.Note(Address("10.0.0.7"));
    Now += 10s;
    refusals.Note(Address("10.0.0.8"));
    refusals.Note(Address("10.0.0.7"));
    Now += 49s;
    refusals.Note(Address("10.0.0.7"));
    EXPECT_EQ(Logged(), (std::vector<std::string>{"拒绝连接: 10.0.0.7", "拒绝连接: 10.0.0.8"}));
    Now += 1s; // a minute after the first line
    refusals.Note(Address("10.0.0.7"));
    refusals.Note(Address("10.0.0.8"));
    EXPECT_EQ(Logged(),
              (std::vector<std::string>{"拒绝连接: 10.0.0.7", "拒绝连接: 10.0.0.8", "拒绝连接: 10.0.0.7"}));
}

// A scan from many addresses: the lines of a minute and the addresses remembered are bounded.
TEST_F(RefusalTest, AScanOfManyAddressesNamesAFewAndSaysTheRestWentUnnamed)
{
    TRefusalLog refusals(Log, Clock, 3);
    const auto scan = [&](int first, int count) {
        for (int i = first; i < first + count; ++i)
            refusals.Note(Address(("10.0.0." + std::to_string(i)).c_str()));
    };
    const std::string overflow = "拒绝连接: 一分钟内拒绝的地址已超过 3 个，其余的暂不逐一记录";
    scan(1, 50);
    Now += 30s;
    scan(51, 50);
    EXPECT_EQ(Logged(), (std::vector<std::string>{"拒绝连接: 10.0.0.1", "拒绝连接: 10.0.0.2", "拒绝连接: 10.0.0.3",
                                                  overflow}));
    Now += 30s; // the first three are forgotten: room for three more
    scan(101, 50);
    EXPECT_EQ(Logged(), (std::vector<std::string>{"拒绝连接: 10.0.0.1", "拒绝连接: 10.0.0.2", "拒绝连接: 10.0.0.3",
                                                  overflow, "拒绝连接: 10.0.0.101", "拒绝连接: 10.0.0.102",
                                                  "拒绝连接: 10.0.0.103", overflow}));
}

sockaddr_storage V4(const char* text)
{
    sockaddr_storage storage{};
    auto& address = reinterpret_cast<sockaddr_in&>(storage);
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, text, &address.sin_addr);
    return storage;
}

sockaddr_storage V6(const char* text)
{
    sockaddr_storage storage{};
    auto& address = reinterpret_cast<sockaddr_in6&>(storage);
    address.sin6_family = AF_INET6;
    ::inet_pton(AF_INET6, text, &address.sin6_addr);
    return storage;
}

// An IPv4 peer is the same peer whether an IPv4 or a dual-stack socket accepted it: for the list
// and for the log.
TEST_F(RefusalTest, PeersAreJudgedAndNamedByAddressWhateverTheSocketFamily)
{
    TPeerAccess access(TPeerList::Parse("10.0.0.5, fd00::/64"), Log, Clock);
    const auto admits = [&](const sockaddr_storage& peer) {
        return access.Admits(TIpAddress::FromSocketAddress(reinterpret_cast<const sockaddr&>(peer)));
    };
    EXPECT_TRUE(admits(V4("10.0.0.5")));
    EXPECT_TRUE(admits(V6("::ffff:10.0.0.5")));
    EXPECT_TRUE(admits(V6("fd00::9")));
    EXPECT_EQ(Logged(), std::vector<std::string>{});

    EXPECT_FALSE(admits(V4("10.0.0.6")));
    EXPECT_FALSE(admits(V6("::ffff:10.0.0.6")));
    EXPECT_FALSE(admits(V6("fd00:1::9")));
    EXPECT_EQ(Logged(), (std::vector<std::string>{"拒绝连接: 10.0.0.6", "拒绝连接: fd00:1::9"}));
}

} // namespace
