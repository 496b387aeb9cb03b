// The start and stop of an interface, with real TCP and a real log, around a device that can be
// made to hang.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <thread>

#include "cards/CardOperations.h"
#include "device/BaseDoorlock.h"
#include "device/BaseMember.h"
#include "device/BasePolice.h"
#include "server/InterfaceRun.h"
#include "settings/SysOption.h"
#include "store/LogFile.h"
#include "support/LogText.h"
#include "support/TcpClient.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;

/// A device whose ReadCard waits until the test lets it go.
class THangingDoorlock : public TBaseDoorlock {
public:
    bool ReadCard(int64_t& cardNo) override
    {
        std::unique_lock lock(Mutex_);
        Entered_ = true;
        Changed_.notify_all();
        Changed_.wait(lock, [this] { return Released_; });
        cardNo = 7;
        return true;
    }
    bool WaitUntilEntered()
    {
        std::unique_lock lock(Mutex_);
        return Changed_.wait_for(lock, 5s, [this] { return Entered_; });
    }
    void Release()
    {
        std::lock_guard lock(Mutex_);
        Released_ = true;
        Changed_.notify_all();
    }

private:
    std::mutex Mutex_;
    std::condition_variable Changed_;
    bool Entered_ = false;
    bool Released_ = false;
};

struct TShown {
    std::vector<std::string> Lines;
    std::vector<std::string> Errors;
    TRunOutput Output()
    {
        return {[this](const std::string& line) { Lines.push_back(line); },
                [this](const std::string& error) { Errors.push_back(error); }};
    }
};

class InterfaceRunTest : public ::testing::Test {
protected:
    InterfaceRunTest()
    {
        auto options = std::make_shared<TSysOption>(Dir.File("Option.ini"));
        options->DoorlockPortNo = 0; // any free port
        options->PolicePortNo = 0;
        options->MemberPortNo = 0;
        Context.Options = options;
        Context.Log = std::make_shared<TLogFile>(Dir.File("test.LOG"));
    }

    TempDir Dir;
    std::mutex RequestLock;
    TCardContext Context;
    TShown Shown;
};

TEST_F(InterfaceRunTest, StartAndStopShowTheKindsLines)
{
    TInterfaceRun run(TInterfaceKind::Doorlock, Context, RequestLock, Shown.Output());
    ASSERT_TRUE(run.Start());
    EXPECT_EQ(Exchange(run.Listener().Port(), "<r type=\"EraseCard\"/>"),
              "<DoorResponse><RequestID></RequestID><ResultCode>500</ResultCode><ResultMessage>"
              "注销卡失败 </ResultMessage><CardNo>0</CardNo></DoorResponse>"
                  + std::string(1, '\0'));
    EXPECT_TRUE(run.Stop());
    EXPECT_EQ(Shown.Lines, (std::vector<std::string>{"门锁接口监听服务器已经启动...", "接口监听服务器已经停止。"}));
    EXPECT_TRUE(Shown.Errors.empty());
}

/// Devices of the other kinds, with a card and a guest that show they were asked.
class TWritingMember : public TBaseMember {
public:
    bool WriteMemberCard(const std::string&, const std::string&, const std::string&, const std::string&,
                         int32_t) override
    {
        return true;
    }
};

class TReportingPolice : public TBasePolice {
public:
    std::optional<TGuestInfo> GetGuestInfo() override
    {
        TGuestInfo guest;
        guest.Name = "Guest";
        guest.GenderID = "0";
        return guest;
    }
};

TEST_F(InterfaceRunTest, EachKindServesItsRequestsWithItsDevice)
{
    Context.PoliceDevice = std::make_shared<TReportingPolice>();
    Context.MemberDevice = std::make_shared<TWritingMember>();
    struct Case {
        TInterfaceKind Kind;
        std::string StartLine;
        std::string Request;
        std::string Answer;
    };
    const Case cases[] = {
        {TInterfaceKind::Police, "公安接口监听服务器已经启动...", "",
         "<PoliceResponse><Guest><RoomNo></RoomNo><EnterTime></EnterTime><IdCardTypeID>11</IdCardTypeID><IdCardNo>"
         "</IdCardNo><Name>Guest</Name><Nationality></Nationality><GenderID>0</GenderID><SalutationID>1</SalutationID>"
         "<CountryCode></CountryCode><ProvinceCode></ProvinceCode><Address></Address><Birthday></Birthday></Guest>"
         "</PoliceResponse>"},
        {TInterfaceKind::Member, "会员卡接口监听服务器已经启动...",
         "<r type=\"WriteMemberCard\"><a/><b>9</b><c/><d/><e/></r>",
         "<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode><ResultMessage>写卡成功</ResultMessage>"
         "<CardNo>9</CardNo><ExpireDate></ExpireDate><GuestName></GuestName><Score></Score><Password></Password>"
         "</DoorResponse>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.StartLine);
        TShown shown;
        TInterfaceRun run(c.Kind, Context, RequestLock, shown.Output());
        ASSERT_TRUE(run.Start());
        EXPECT_EQ(Exchange(run.Listener().Port(), c.Request), c.Answer + '\0');
        EXPECT_TRUE(run.Stop());
        EXPECT_EQ(shown.Lines, (std::vector<std::string>{c.StartLine, "接口监听服务器已经停止。"}));
    }
}

TEST_F(InterfaceRunTest, ATakenPortIsShownAsAnErrorAfterTheStartLine)
{
    TInterfaceRun first(TInterfaceKind::Doorlock, Context, RequestLock, {[](auto&) {}, [](auto&) {}});
    ASSERT_TRUE(first.Start());
    std::const_pointer_cast<TSysOption>(Context.Options)->DoorlockPortNo = first.Listener().Port();
    TInterfaceRun second(TInterfaceKind::Doorlock, Context, RequestLock, Shown.Output());
    EXPECT_FALSE(second.Start());
    const std::string port = std::to_string(first.Listener().Port());
    EXPECT_EQ(Shown.Lines, (std::vector<std::string>{"门锁接口监听服务器已经启动...",
                                                     "没有在监听：端口 " + port
                                                         + " 无法使用（Could not bind socket. Address and port are "
                                                           "already in use.）"}));
    EXPECT_EQ(Shown.Errors, std::vector<std::string>{"Could not bind socket. Address and port are already in use."});
    EXPECT_EQ(second.State(), "没有在监听：端口 " + port + " 无法使用");
    EXPECT_EQ(first.State(), "正在监听端口 " + port);
}

TEST_F(InterfaceRunTest, AnAccessListInForceIsShownAndItsRefusalsLogged)
{
    Dir.Write("Option.ini", "[Access]\r\nAllowedPeers=127.0.0.1\r\nListenAddress=127.0.0.1\r\n");
    TInterfaceRun run(TInterfaceKind::Doorlock, Context, RequestLock, Shown.Output(),
                      TServeSetting::Read(Dir.File("Option.ini"), ServedKind(TInterfaceKind::Doorlock)));
    ASSERT_TRUE(run.Start());
    EXPECT_EQ(Shown.Lines, (std::vector<std::string>{"门锁接口监听服务器已经启动...", "监听地址: 127.0.0.1",
                                                     "只接受以下地址的连接: 127.0.0.1"}));
    EXPECT_TRUE(TcpClient("127.0.0.2", "127.0.0.1", run.Listener().Port()).ClosedByServer());
    const std::string answer = Exchange(run.Listener().Port(), "<r type=\"EraseCard\"/>").value_or("");
    EXPECT_EQ(answer.find("<DoorResponse>"), 0u) << answer;
    EXPECT_TRUE(run.Stop());
    EXPECT_EQ(LogFileMessages(Dir.File("test.LOG")).at(0), "拒绝连接: 127.0.0.2");
}

// A list that cannot be read must let nobody in, rather than everybody.
TEST_F(InterfaceRunTest, AnAccessSettingThatCannotBeUsedIsShownAndNothingStarts)
{
    Dir.Write("Option.ini", "[Access]\r\nAllowedPeers=127.0.0.1/8\r\n");
    const TServeSetting setting = TServeSetting::Read(Dir.File("Option.ini"), ServedKind(TInterfaceKind::Doorlock));
    TInterfaceRun run(TInterfaceKind::Doorlock, Context, RequestLock, Shown.Output(), setting);
    EXPECT_FALSE(run.Start());
    EXPECT_FALSE(run.Listener().Active());
    EXPECT_EQ(Shown.Errors, std::vector<std::string>{setting.Access.Error});
    EXPECT_TRUE(Shown.Lines.empty());
    EXPECT_EQ(run.State(), "没有在监听：设置有误");
}

// A request hanging in the device past the stop's wait keeps what it uses alive until it ends,
// however soon everybody else lets go of it.
TEST_F(InterfaceRunTest, ARequestStuckPastTheStopKeepsItsObjectsUntilItEnds)
{
    auto device = std::make_shared<THangingDoorlock>();
    Context.Device = device;
    const std::weak_ptr<TLog> log = Context.Log;
    auto run = std::make_unique<TInterfaceRun>(TInterfaceKind::Doorlock, Context, RequestLock, Shown.Output());
    ASSERT_TRUE(run->Start());
    TcpClient client(run->Listener().Port());
    client.Send("<r type=\"ReadCard\"/>" + std::string(1, '\0'));
    ASSERT_TRUE(device->WaitUntilEntered());

    EXPECT_FALSE(run->Stop());
    EXPECT_EQ(Shown.Errors, std::vector<std::string>{"Terminate Thread Timeout"});
    EXPECT_EQ(Shown.Lines, std::vector<std::string>{"门锁接口监听服务器已经启动..."});

    run.reset();
    Context = {};
    const std::weak_ptr<THangingDoorlock> stillUsed = device;
    THangingDoorlock* const hanging = device.get();
    device.reset();
    EXPECT_FALSE(stillUsed.expired()) << "the hanging request's device was freed under it";
    hanging->Release();
    // The request runs to its end and answers; then the objects go.
    EXPECT_NE(client.ReceiveAll().value_or("").find("<CardNo>7</CardNo>"), std::string::npos);
    for (int i = 0; i < 500 && !log.expired(); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(log.expired());
}

} // namespace
