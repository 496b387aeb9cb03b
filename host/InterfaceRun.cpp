#include "host/InterfaceRun.h"

#include <stdexcept>

#include "host/FiasPort.h"
#include "host/PeerAccess.h"
#include "host/RunCompanion.h"
#include "protocol/CardOperations.h"
#include "protocol/MessageHandler.h"
#include "store/DoorlockRecordManager.h"
#include "store/SysOption.h"

namespace {

/// Answers wait until their requests' records are durable; without a store they go at once.
TAnswerGate DurableAnswers(const std::shared_ptr<TDoorlockRecordManager>& records)
{
    if (!records)
        return {};
    return [records](std::function<void()> answer, const std::function<bool()>& moreWaiting) {
        records->WhenDurable(std::move(answer), moreWaiting);
    };
}

/// What the listener asks at each accept; none when every peer may connect.
std::shared_ptr<TPeerAccess> MakePeerAccess(const TAccessSetting& access, const std::shared_ptr<TLog>& log)
{
    return access.AllowedPeers.Empty() ? nullptr : std::make_shared<TPeerAccess>(access.AllowedPeers, log);
}

} // namespace

TInterfaceRun::TInterfaceRun(TInterfaceKind kind, const TCardContext& context, std::mutex& requestLock,
                             TRunOutput output, const TServeSetting& setting,
                             std::shared_ptr<TRunCompanion> companion)
    : KindId_(kind), Kind_(KindInfo(kind)), Port_((*context.Options).*Kind_.Port), Context_(context), Output_(std::move(output)),
      Setting_(setting), Companion_(std::move(companion)),
      // The factory holds the context, so a handler that outlives a stop still has what it uses.
      Listener_([context, create = Kind_.CreateHandler] { return create(context); }, requestLock,
                DurableAnswers(context.Records), MakePeerAccess(setting.Access, context.Log), context.Log,
                Companion_ ? Companion_->Journal() : nullptr)
{
}

TInterfaceRun::~TInterfaceRun()
{
    // The console and the link carry their requests on the listener: they end first.
    if (Companion_)
        Companion_->Stop();
    Link_.reset();
}

bool TInterfaceRun::Start()
{
    const TAccessSetting& access = Setting_.Access;
    if (!access.Error.empty()) {
        Failure_ = "设置有误";
        Output_.ShowError(access.Error);
        return false;
    }
    // The start line comes first, so that it stands also when the port cannot be bound.
    Output_.ShowLine(Kind_.StartLine);
    try {
        Listener_.Start(Port_, access.ListenAddress);
    } catch (const std::runtime_error& e) {
        Failure_ = "端口 " + std::to_string(Port_) + " 无法使用";
        Output_.ShowError(e.what());
        // The start line above says the opposite: the operator must not take it for serving.
        Output_.ShowLine("没有在监听：" + Failure_ + "（" + e.what() + "）");
        return false;
    }
    Failure_.clear();
    for (const std::string& line : access.Lines())
        Output_.ShowLine(line);
    return StartLink() && StartCompanion();
}

bool TInterfaceRun::StartLink()
{
    const TFiasSetting& fias = Setting_.Fias;
    if (fias.Mode == TFiasSetting::TMode::Off)
        return true;
    // A refusal log of its own: the listener's is not shared between threads.
    Link_ = std::make_unique<TFiasPort>(fias, Context_, Listener_, Setting_.Access.ListenAddress,
                                        MakePeerAccess(Setting_.Access, Context_.Log), Output_.ShowLine);
    try {
        Link_->Start();
    } catch (const std::runtime_error& e) {
        Link_.reset();
        // Half of what the settings ask for would pass for all of it: nothing serves.
        Listener_.Stop();
        Failure_ = "FIAS 端口 " + std::to_string(fias.Port) + " 无法使用";
        Output_.ShowError(e.what());
        Output_.ShowLine("没有在监听：" + Failure_ + "（" + e.what() + "）");
        return false;
    }
    Output_.ShowLine(fias.Mode == TFiasSetting::TMode::Server
                         ? "FIAS 链路在端口 " + std::to_string(Link_->Port()) + " 等待 PMS 连接"
                         : "FIAS 链路连接 PMS " + fias.Host + ":" + std::to_string(fias.Port));
    return true;
}

bool TInterfaceRun::StartCompanion()
{
    if (!Companion_)
        return true;
    try {
        Companion_->Start(*this);
    } catch (const std::runtime_error& e) {
        // As with the link: half of what the settings ask for would pass for all of it.
        if (Link_)
            Link_->Stop();
        Listener_.Stop();
        Failure_ = "网页控制台无法启动";
        Output_.ShowError(e.what());
        Output_.ShowLine("没有在监听：" + Failure_ + "（" + e.what() + "）");
        return false;
    }
    for (const std::string& line : Companion_->Lines())
        Output_.ShowLine(line);
    return true;
}

std::string TInterfaceRun::LinkState() const
{
    return Link_ ? Link_->State() : "";
}

std::string TInterfaceRun::State() const
{
    if (Listener_.Active())
        return "正在监听端口 " + std::to_string(Listener_.Port());
    return Failure_.empty() ? "没有在监听" : "没有在监听：" + Failure_;
}

bool TInterfaceRun::Stop()
{
    // The console carries its card operations on the listener: it ends first.
    if (Companion_)
        Companion_->Stop();
    if (Link_)
        Link_->Stop();
    if (!Listener_.Stop()) {
        Output_.ShowError("Terminate Thread Timeout");
        return false;
    }
    Output_.ShowLine(ListenerStopLine);
    return true;
}
