#include "server/InterfaceRun.h"

#include <stdexcept>

#include "cards/CardOperations.h"
#include "cards/MessageHandler.h"
#include "net/PeerAccess.h"
#include "settings/SysOption.h"
#include "store/DoorlockRecordManager.h"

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

/// The journal the companion that keeps one gives; none when none does.
std::shared_ptr<TRequestJournal> JournalOf(const TRunCompanions& companions)
{
    for (const std::shared_ptr<TRunCompanion>& companion : companions)
        if (std::shared_ptr<TRequestJournal> journal = companion->Journal())
            return journal;
    return nullptr;
}

} // namespace

TInterfaceRun::TInterfaceRun(TInterfaceKind kind, const TCardContext& context, std::mutex& requestLock,
                             TRunOutput output, const TServeSetting& setting, TRunCompanions companions)
    : KindId_(kind), Kind_(KindInfo(kind)), Port_((*context.Options).*Kind_.Port), Context_(context),
      Output_(std::move(output)), Setting_(setting), Companions_(std::move(companions)),
      // The factory holds the context, so a handler that outlives a stop still has what it uses.
      Listener_([context, create = Kind_.CreateHandler] { return create(context); }, requestLock,
                DurableAnswers(context.Records), MakePeerAccess(setting.Access, context.Log), context.Log,
                JournalOf(Companions_))
{
}

TInterfaceRun::~TInterfaceRun()
{
    // The companions carry their requests on the listener: they end first.
    StopCompanions();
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
    return StartCompanions();
}

bool TInterfaceRun::StartCompanions()
{
    for (; Started_ < Companions_.size(); ++Started_) {
        TRunCompanion& companion = *Companions_[Started_];
        try {
            companion.Start(*this);
        } catch (const std::runtime_error& e) {
            // Half of what the settings ask for would pass for all of it: nothing serves.
            StopCompanions();
            Listener_.Stop();
            Failure_ = companion.Unavailable();
            Output_.ShowError(e.what());
            Output_.ShowLine("没有在监听：" + Failure_ + "（" + e.what() + "）");
            return false;
        }
        for (const std::string& line : companion.Lines())
            Output_.ShowLine(line);
    }
    return true;
}

void TInterfaceRun::StopCompanions()
{
    for (; Started_ > 0; --Started_)
        Companions_[Started_ - 1]->Stop();
}

std::shared_ptr<TPeerAccess> TInterfaceRun::PeerAccess() const
{
    return MakePeerAccess(Setting_.Access, Context_.Log);
}

std::string TInterfaceRun::CompanionState() const
{
    std::string state;
    for (const auto& [field, told] : CompanionStates())
        state += (state.empty() ? "" : "；") + told;
    return state;
}

std::vector<std::pair<std::string, std::string>> TInterfaceRun::CompanionStates() const
{
    std::vector<std::pair<std::string, std::string>> states;
    for (const std::shared_ptr<TRunCompanion>& companion : Companions_)
        if (const char* field = companion->StatusField())
            if (std::string state = companion->State(); !state.empty())
                states.emplace_back(field, std::move(state));
    return states;
}

std::string TInterfaceRun::State() const
{
    if (Listener_.Active())
        return "正在监听端口 " + std::to_string(Listener_.Port());
    return Failure_.empty() ? "没有在监听" : "没有在监听：" + Failure_;
}

bool TInterfaceRun::Stop()
{
    // The companions carry their requests on the listener: they end first.
    StopCompanions();
    if (!Listener_.Stop()) {
        Output_.ShowError("Terminate Thread Timeout");
        return false;
    }
    Output_.ShowLine(ListenerStopLine);
    return true;
}
