#include "host/InterfaceRun.h"

#include <stdexcept>

#include "host/PeerAccess.h"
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
                             TRunOutput output, const TAccessSetting& access)
    : Kind_(KindInfo(kind)), Port_((*context.Options).*Kind_.Port), Output_(std::move(output)), Access_(access),
      // The factory holds the context, so a handler that outlives a stop still has what it uses.
      Listener_([context, create = Kind_.CreateHandler] { return create(context); }, requestLock,
                DurableAnswers(context.Records), MakePeerAccess(access, context.Log), context.Log)
{
}

bool TInterfaceRun::Start()
{
    if (!Access_.Error.empty()) {
        Failure_ = "设置有误";
        Output_.ShowError(Access_.Error);
        return false;
    }
    // The start line comes first, so that it stands also when the port cannot be bound.
    Output_.ShowLine(Kind_.StartLine);
    try {
        Listener_.Start(Port_, Access_.ListenAddress);
    } catch (const std::runtime_error& e) {
        Failure_ = "端口 " + std::to_string(Port_) + " 无法使用";
        Output_.ShowError(e.what());
        // The start line above says the opposite: the operator must not take it for serving.
        Output_.ShowLine("没有在监听：" + Failure_ + "（" + e.what() + "）");
        return false;
    }
    Failure_.clear();
    for (const std::string& line : Access_.Lines())
        Output_.ShowLine(line);
    return true;
}

std::string TInterfaceRun::State() const
{
    if (Listener_.Active())
        return "正在监听端口 " + std::to_string(Listener_.Port());
    return Failure_.empty() ? "没有在监听" : "没有在监听：" + Failure_;
}

bool TInterfaceRun::Stop()
{
    if (!Listener_.Stop()) {
        Output_.ShowError("Terminate Thread Timeout");
        return false;
    }
    Output_.ShowLine(ListenerStopLine);
    return true;
}
