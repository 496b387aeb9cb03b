#include "host/InterfaceRun.h"

#include <stdexcept>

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
    return [records](std::function<void()> answer) { records->WhenDurable(std::move(answer)); };
}

} // namespace

TInterfaceRun::TInterfaceRun(TInterfaceKind kind, const TCardContext& context, std::mutex& requestLock,
                             TRunOutput output)
    : Kind_(KindInfo(kind)), Port_((*context.Options).*Kind_.Port), Output_(std::move(output)),
      // The factory holds the context, so a handler that outlives a stop still has what it uses.
      Listener_([context, create = Kind_.CreateHandler] { return create(context); }, requestLock,
                DurableAnswers(context.Records))
{
}

bool TInterfaceRun::Start()
{
    // The start line comes first, so that it stands also when the port cannot be bound.
    Output_.ShowLine(Kind_.StartLine);
    try {
        Listener_.Start(Port_);
    } catch (const std::runtime_error& e) {
        Output_.ShowError(e.what());
        return false;
    }
    return true;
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
