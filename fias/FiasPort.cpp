#include "fias/FiasPort.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <stdexcept>

#include "base/Clock.h"
#include "base/Log.h"
#include "fias/FiasAnswer.h"
#include "fias/FiasKeyHandler.h"
#include "fias/FiasLink.h"
#include "net/BoundedIo.h"
#include "net/ListeningSocket.h"
#include "net/PeerAccess.h"
#include "net/SocketOptions.h"
#include "net/TcpConnect.h"
#include "server/InterfaceRun.h"
#include "server/LaneJob.h"
#include "server/Listener.h"

namespace {

/// How long the PMS may leave an answer untaken, and a connection attempt unanswered.
constexpr std::chrono::milliseconds PeerBound{10000};
constexpr size_t ReadChunkBytes = 4096;
constexpr int OutOfResourcesPauseMs = 100;
/// While a link holds against replacement, or replacements wait to be told, how often to look again.
constexpr int PacingCheckMs = 200;
constexpr size_t MaxEvents = 4;

// Keys of the poller's registrations.
constexpr uint64_t StopKey = 0;
constexpr uint64_t ListenKey = 1;
constexpr uint64_t PeerKey = 2;

/// Whether `key` is among the first `count` of `keys`.
bool Heard(const std::array<uint64_t, MaxEvents>& keys, size_t count, uint64_t key)
{
    return std::find(keys.begin(), keys.begin() + count, key) != keys.begin() + count;
}

/// The KA for a key request, as text; `note` tells the journal. `stop` ends another desk's waits.
std::string AnswerOf(TFiasKeyHandler& handler, const TFiasRecord& request, TRequestNote& note,
                     const TWakeEvent* stop = nullptr)
{
    TFiasRecord answer;
    try {
        answer = handler.Handle(request, stop);
    } catch (const std::exception& e) {
        // A fault of the program, not of the request: the PMS still gets its one answer.
        TFiasOutcome outcome;
        outcome.ClearText = std::string("内部错误：") + e.what();
        answer = KeyAnswer(request, outcome, Clock::Now());
    }
    note = {request.Type, request.Field("RN").value_or(""), answer.Field("AS").value_or(""), "FIAS",
            TRequestSource::Fias};
    return answer.Text();
}

} // namespace

TFiasPort::TFiasPort(const TFiasSetting& setting, TFiasReplacements::TClock clock)
    : Setting_(setting), Replacements_(std::move(clock))
{
    Poller_.Add(StopEvent_, StopKey);
}

TFiasPort::~TFiasPort()
{
    Stop();
}

void TFiasPort::Start(TInterfaceRun& run)
{
    Context_ = run.Context();
    Lane_ = &run.Listener();
    // A refusal log of its own: the listener's is not shared between threads.
    Access_ = run.PeerAccess();
    Report_ = run.Output().ShowLine;
    Handler_ = std::make_shared<TFiasKeyHandler>(Context_, Setting_.CheckOutTime,
                                                 TDeskRoute(Setting_.KeyCoder, Setting_.Desks));
    if (Setting_.Mode == TFiasSetting::TMode::Server) {
        Listening_ = BindListeningSocket(Setting_.Port, run.Setting().Access.ListenAddress);
        Port_ = BoundPort(Listening_.Handle());
        if (const int error = Poller_.Add(Listening_.Handle(), ListenKey, TPollFor::Reading))
            throw std::runtime_error("Could not bind socket. " + SocketErrorText(error));
    } else {
        Port_ = Setting_.Port;
    }
    Thread_ = std::thread([this] { Run(); });
}

void TFiasPort::Stop()
{
    if (!Thread_.joinable())
        return;
    // Never cleared: every wait from now on ends at once.
    StopEvent_.Set();
    Stopping_.request_stop();
    Thread_.join();
    Listening_.Close();
}

std::vector<std::string> TFiasPort::Lines() const
{
    return {Setting_.Mode == TFiasSetting::TMode::Server
                ? "FIAS 链路在端口 " + std::to_string(Port_) + " 等待 PMS 连接"
                : "FIAS 链路连接 PMS " + Setting_.Host + ":" + std::to_string(Setting_.Port)};
}

std::string TFiasPort::Unavailable() const
{
    return "FIAS 端口 " + std::to_string(Setting_.Port) + " 无法使用";
}

std::string TFiasPort::State() const
{
    const std::string link = Setting_.Mode == TFiasSetting::TMode::Server
                                 ? "FIAS 服务端 端口 " + std::to_string(Port_)
                                 : "FIAS 客户端 " + Setting_.Host + ":" + std::to_string(Port_);
    std::lock_guard lock(StateMutex_);
    return link + (Linked_.empty() ? "：未连接" : "：已连接 " + Linked_);
}

void TFiasPort::Run()
{
    const bool server = Setting_.Mode == TFiasSetting::TMode::Server;
    while (!StopWithin(0)) {
        // A PMS that replaces the linked one is served next.
        for (TReplacement next{server ? Accept() : Connect()}; next.Peer.Valid();)
            next = Serve(std::move(next.Peer), next.Counted);
        // Client: connect again after the pause the setting gives.
        if (!server && StopWithin(Setting_.RetrySeconds * 1000))
            break;
    }
}

bool TFiasPort::StopWithin(int timeoutMs)
{
    return StopEvent_.SetWithin(timeoutMs);
}

TSocket TFiasPort::Accept()
{
    std::array<uint64_t, MaxEvents> keys;
    for (;;) {
        if (Heard(keys, Poller_.Wait(keys, -1), StopKey))
            return TSocket();
        if (TSocket peer = AcceptOne(); peer.Valid())
            return peer;
    }
}

TSocket TFiasPort::AcceptOne()
{
    TAccepted peer = ::Accept(Listening_.Handle());
    if (peer.State == TAccepted::TState::OutOfResources) {
        // Out of descriptors: the PMS waits in the backlog a moment rather than the thread spinning.
        StopWithin(OutOfResourcesPauseMs);
        return TSocket();
    }
    if (peer.State != TAccepted::TState::Taken || (Access_ && !Access_->Admits(peer.Address)))
        return TSocket();
    SetLinked(peer.Name());
    return std::move(peer.Socket);
}

TSocket TFiasPort::Connect()
{
    const std::string pms = Setting_.Host + ":" + std::to_string(Setting_.Port);
    std::string why;
    TSocket peer = ConnectWithin(Setting_.Host, Setting_.Port, PeerBound, why, &StopEvent_);
    if (!peer.Valid()) {
        if (why.empty()) // stopped
            return peer;
        if (why != LastFailure_)
            Tell("FIAS 链路：PMS " + pms + " " + why + "，每 " + std::to_string(Setting_.RetrySeconds) + " 秒重试一次");
        LastFailure_ = why;
        return peer;
    }
    KeepAlive(peer.Handle());
    LastFailure_.clear();
    SetLinked(pms);
    return peer;
}

TFiasPort::TReplacement TFiasPort::Serve(TSocket peer, bool counted)
{
    TFiasLink link(Setting_.CodePage, LOCKGATE_VERSION, Context_.Log, Clock::Now);
    std::string linked;
    {
        std::lock_guard lock(StateMutex_);
        linked = Linked_;
    }
    if (!counted)
        Tell("FIAS 链路已连接：" + linked);
    const TFiasReplacements::TTime linkedAt = Replacements_.Now();
    bool held = Setting_.Mode == TFiasSetting::TMode::Server && Replacements_.Holds(linkedAt);
    if (held)
        WatchForReplacement(false);
    TReplacement replacement;
    std::string lost;
    if (!Send(peer, link.Start()))
        lost = "发送失败";
    // Watched beside the stop and the listening socket: a new PMS connection replaces this one.
    else if (const int error = Poller_.Add(peer.Handle(), PeerKey, TPollFor::Reading))
        lost = SocketErrorText(error);
    std::array<uint64_t, MaxEvents> keys;
    while (lost.empty()) {
        const size_t count = Poller_.Wait(keys, held || Replacements_.Pending() ? PacingCheckMs : -1);
        if (held && !Replacements_.Holds(linkedAt)) {
            held = false;
            WatchForReplacement(true);
        }
        if (const size_t replaced = Replacements_.Due())
            Tell("FIAS 链路：已连接的 PMS 被另一个 PMS 连接取代（" + std::to_string(replaced) + " 次），现已连接："
                 + linked);
        if (Heard(keys, count, StopKey)) {
            (void)Send(peer, link.End());
            lost = "程序停止";
            break;
        }
        if (Heard(keys, count, ListenKey) && (replacement.Peer = AcceptOne()).Valid()) {
            (void)Send(peer, link.End());
            lost = "另一个 PMS 连接取代了它";
            break;
        }
        if (!Heard(keys, count, PeerKey))
            continue;
        char chunk[ReadChunkBytes];
        const TIoResult received = ReceiveSome(peer.Handle(), chunk);
        if (received.State == TIoResult::TState::NotNow)
            continue;
        if (received.State != TIoResult::TState::Moved) {
            lost = received.State == TIoResult::TState::Closed ? "对方断开了连接" : SocketErrorText(received.Error);
            break;
        }
        for (const TFiasStep& step : link.Feed(std::string_view(chunk, received.Bytes))) {
            if (step.Kind == TFiasStep::TKind::Close) {
                lost = "对方结束了链路";
                break;
            }
            if (step.Kind == TFiasStep::TKind::Send && !Send(peer, step.Bytes)) {
                lost = "发送失败";
                break;
            }
            if (step.Kind == TFiasStep::TKind::Carry) {
                const std::optional<TFiasRecord> answer = Carry(step.Request);
                if (!answer)
                    (void)Send(peer, link.End());
                if (!answer || !Send(peer, link.Answer(*answer))) {
                    lost = answer ? "发送失败" : "程序停止";
                    break;
                }
            }
        }
    }
    if (held)
        WatchForReplacement(true);
    if (replacement.Peer.Valid()) {
        replacement.Counted = !Replacements_.Replaced();
        if (!replacement.Counted)
            Tell("FIAS 链路已断开（" + linked + "）：" + lost);
        return replacement;
    }
    SetLinked("");
    const size_t replaced = Replacements_.TakeAll();
    Tell("FIAS 链路已断开（" + linked + "）：" + lost
         + (replaced == 0 ? "" : "；此前已连接的 PMS 被另一个 PMS 连接取代（" + std::to_string(replaced) + " 次）"));
    return replacement;
}

void TFiasPort::WatchForReplacement(bool watch)
{
    (void)Poller_.Change(Listening_.Handle(), ListenKey, watch ? TPollFor::Reading : TPollFor::Nothing);
}

bool TFiasPort::Send(const TSocket& peer, const std::string& bytes)
{
    return SendAll(peer.Handle(), bytes, PeerBound, &StopEvent_).State == TIoResult::TState::Moved;
}

std::optional<TFiasRecord> TFiasPort::Carry(const TFiasRecord& request)
{
    if (Handler_->AtAnotherDesk(request)) {
        // Another desk's encoder: the waits are on the network and this link's own, never the lane's.
        // The link reads nothing more meanwhile, so its answers still go out in the order asked.
        const auto started = std::chrono::steady_clock::now();
        TRequestNote note;
        const std::string answer = AnswerOf(*Handler_, request, note, &StopEvent_);
        if (StopWithin(0))
            return std::nullopt;
        Lane_->Note(std::move(note), std::chrono::steady_clock::now() - started);
        return TFiasRecord::Parse(answer);
    }
    auto job = std::make_shared<TLaneJob>(
        [handler = Handler_, request](TRequestNote& note) { return AnswerOf(*handler, request, note); });
    Lane_->Carry(job);
    // The PMS waits for its KA as long as the encoder takes; only the link's stop ends the wait.
    const std::optional<std::string> answer = job->Wait(Stopping_.get_token());
    if (!answer)
        return std::nullopt;
    return TFiasRecord::Parse(*answer);
}

void TFiasPort::SetLinked(const std::string& peer)
{
    std::lock_guard lock(StateMutex_);
    Linked_ = peer;
}

void TFiasPort::Tell(const std::string& line)
{
    Context_.Log->WriteLine(line);
    if (Report_)
        Report_(line);
}
