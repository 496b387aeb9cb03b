// lockctl fias, the PMS side of the FIAS key link, against lockgate's side of the link (its link
// session and key handler on a recording device) over loopback, either way round.
#include <gtest/gtest.h>

#include <thread>

#include "base/CodePage.h"
#include "fias/FiasKeyHandler.h"
#include "fias/FiasLink.h"
#include "net/BoundedIo.h"
#include "net/ListeningSocket.h"
#include "net/Poller.h"
#include "net/TcpConnect.h"
#include "settings/SysOption.h"
#include "store/LogFile.h"
#include "support/LogText.h"
#include "support/RecordingDoorlock.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"

namespace {

// No wait of a test's own end of the link lasts longer.
constexpr std::chrono::seconds Bound{30};

struct FiasRun {
    int Status = -1;
    std::string Out;
    std::string Err;
};

FiasRun LockctlFias(const std::vector<std::string>& args)
{
    TempDir dir;
    ServerProcess process("lockctl", args, dir.Path());
    FiasRun run;
    run.Status = process.Wait(30000);
    run.Out = process.Stdout();
    run.Err = process.Stderr();
    return run;
}

/// lockgate's end of the link on one connection: its link session and key handler, a device that
/// notes its calls, a log file.
class LinkEnd {
public:
    explicit LinkEnd(std::string codePage) : CodePage_(std::move(codePage))
    {
        Options_ = std::make_shared<TSysOption>(Dir_.File("Option.ini"));
        Options_->Load();
        Context_.Device = Device;
        Context_.Log = Log;
        Context_.Options = Options_;
        Context_.Now = Now;
    }

    /// Runs the link on a connected, non-blocking socket until either side closes it; `answer`
    /// false leaves the key requests unanswered.
    void Serve(TSocketHandle socket, bool answer = true)
    {
        TFiasLink link(CodePage_, "test", Log, Now);
        TFiasKeyHandler handler(Context_, 0.5);
        Write(socket, link.Start());
        char buffer[4096];
        for (TIoResult received; (received = ReceiveWithin(socket, buffer, Bound)).State == TIoResult::TState::Moved;) {
            for (const TFiasStep& step : link.Feed(std::string_view(buffer, received.Bytes))) {
                if (step.Kind == TFiasStep::TKind::Close)
                    return;
                if (step.Kind == TFiasStep::TKind::Send)
                    Write(socket, step.Bytes);
                else if (answer)
                    Write(socket, link.Answer(handler.Handle(step.Request)));
                else
                    return;
            }
        }
    }

    std::vector<std::string> Logged() const { return LogFileMessages(Log->FileName()); }

    const std::shared_ptr<RecordingDoorlock> Device = std::make_shared<RecordingDoorlock>();

private:
    static TDateTime Now() { return *ParseDateTime("2020-12-14 13:12:53"); }
    static void Write(TSocketHandle socket, const std::string& bytes) { SendAll(socket, bytes, Bound); }

    TempDir Dir_;
    const std::string CodePage_;
    std::shared_ptr<TSysOption> Options_;
    TCardContext Context_;

public:
    const std::shared_ptr<TLogFile> Log = std::make_shared<TLogFile>(Dir_.File("link.LOG"));
};

/// A connection to 127.0.0.1:port, made as soon as something listens there; invalid when nothing
/// does within the bound.
TSocket ConnectedSoon(uint16_t port)
{
    const auto deadline = std::chrono::steady_clock::now() + Bound;
    for (;;) {
        std::string why;
        TSocket socket = ConnectWithin("127.0.0.1", port, Bound, why);
        if (socket.Valid() || std::chrono::steady_clock::now() >= deadline)
            return socket;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

/// Runs lockctl with `args` and the `--port` of a loopback listener, where `end` serves the one
/// connection it takes (`answers` as Serve takes it); `port` gives that port, closed by then.
FiasRun AgainstLinkEnd(LinkEnd& end, std::vector<std::string> args, uint16_t& port, bool answers = true)
{
    TSocket listener = BindListeningSocket(0, "127.0.0.1");
    port = BoundPort(listener.Handle());
    std::thread server([&] {
        if (WaitFor(listener.Handle(), TPollFor::Reading, static_cast<int>(Bound.count() * 1000)) != TWaitEnd::Ready)
            return;
        const TAccepted accepted = Accept(listener.Handle());
        if (accepted.State == TAccepted::TState::Taken)
            end.Serve(accepted.Socket.Handle(), answers);
    });
    args.insert(args.end(), {"--port", std::to_string(port)});
    const FiasRun run = LockctlFias(args);
    server.join();
    return run;
}

TEST(LockctlFias, MakesKeysOverTheLinkInItsCodePage)
{
    LinkEnd end("GBK");
    uint16_t port = 0;
    const FiasRun run = AgainstLinkEnd(end,
                                       {"fias", "KR", "--codepage", "GBK", "--room", "206", "--departure", "201216",
                                        "--departure-time", "11:00", "--keys", "2", "--guest", "张亅三", "--register",
                                        "R9", "--coder", "1"},
                                       port);

    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Out, "AS: OK\nKC: 1\nWS: R9\nRN: 206\nDA: 201214\nTI: 131253\nCT: 发卡成功，共 2 张\n$2: 439041101\n");
    // The transcript: the handshake, the request, the answer, the end of the link.
    EXPECT_NE(run.Err.find("< LS|DA201214|TI131253|\n"), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find("< LA|DA201214|TI131253|\n> KR|KC1|RN206|WSR9|GN张亅三|GD201216|DT11:00|K#2|\n< KA|"),
              std::string::npos)
        << run.Err;
    EXPECT_NE(run.Err.find("> LE|\n"), std::string::npos) << run.Err;

    ASSERT_EQ(end.Device->Issues.size(), 2u);
    EXPECT_EQ(end.Device->Issues[0].GuestName, "张亅三");
    EXPECT_EQ(FormatDateTime(end.Device->Issues[1].EndTime), "2020-12-16 11:00:00");
    EXPECT_TRUE(end.Device->Issues[1].IsCopy);
    EXPECT_EQ(end.Logged().back(), "FIAS 对方结束链路，断开连接");
}

TEST(LockctlFias, WaitsForLockgateToConnectWithListen)
{
    LinkEnd end("UTF-8");
    end.Device->Succeeds = false;
    const uint16_t port = FreeLoopbackPort();
    std::thread client([&] {
        const TSocket socket = ConnectedSoon(port);
        if (socket.Valid())
            end.Serve(socket.Handle());
    });
    const FiasRun run = LockctlFias({"fias", "KZ", "--listen", "--host", "127.0.0.1", "--port", std::to_string(port),
                             "--timeout", "20"});
    client.join();
    EXPECT_EQ(run.Status, 1) << run.Err;
    EXPECT_EQ(run.Out, "AS: UR\nDA: 201214\nTI: 131253\nCT: 读卡失败\n");
    EXPECT_EQ(end.Device->Calls, std::vector<std::string>{"ReadCard"});
}

TEST(LockctlFias, BenchSendsKeyReadsOverOneLink)
{
    LinkEnd end("UTF-8");
    uint16_t port = 0;
    const FiasRun run = AgainstLinkEnd(end, {"bench", "--link", "fias", "--requests", "25"}, port);
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_NE(run.Out.find("25 requests answered 200"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find(" errors=0\n"), std::string::npos) << run.Out;
    EXPECT_EQ(end.Device->Calls, std::vector<std::string>(25, "ReadCard"));
    EXPECT_EQ(end.Logged().back(), "FIAS 对方结束链路，断开连接");

    const FiasRun mixed = LockctlFias({"bench", "--link", "fias", "--type", "ReadCard", "--port", "1", "--requests", "1"});
    EXPECT_EQ(mixed.Status, 64) << mixed.Err;
}

TEST(LockctlFias, SaysWhenNoAnswerComes)
{
    LinkEnd end("UTF-8");
    uint16_t port = 0;
    const FiasRun unanswered = AgainstLinkEnd(end, {"fias", "KD"}, port, false);
    EXPECT_EQ(unanswered.Status, 2) << unanswered.Err;
    EXPECT_NE(unanswered.Err.find("lockctl: no answer: the link closed before KA"), std::string::npos)
        << unanswered.Err;

    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"fias", "KD", "--port", std::to_string(port)}, 3}, // nobody listens any more
        {{"fias", "KA", "--port", "1"}, 64},
        {{"fias", "KD"}, 64},
        {{"fias", "KD", "--port", "1", "--codepage", "KLINGON"}, 64},
    };
    for (const auto& c : cases) {
        const FiasRun run = LockctlFias(c.args);
        EXPECT_EQ(run.Status, c.status) << c.args[1] << " " << run.Err;
        EXPECT_EQ(run.Out, "");
    }
}

} // namespace
