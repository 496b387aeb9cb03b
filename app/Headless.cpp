#include "app/Headless.h"

#include <cstdio>

#include "app/ServiceNotify.h"
#include "app/StopSignals.h"

namespace {

/// One write per line: the FIAS link's thread prints too. The service manager's log gets the line
/// as well, an error as an error.
void Print(std::FILE* stream, const std::string& line)
{
    std::fputs((line + '\n').c_str(), stream);
    std::fflush(stream);
    NotifyServiceLog(line, stream == stderr);
}

} // namespace

TRunEnd RunHeadless(TInterfaceKind kind, const TCardContext& context, std::mutex& requestLock,
                    const TServeSetting& setting, TRunCompanions companions)
{
    // The entry has blocked them already; blocking again keeps this run right on its own.
    StopSignals::Block();
    // The window shows the encoder's state; a service's operator reads the journal.
    if (KindInfo(kind).Encoder && !context.Device->IsOpen()) {
        const std::string why = context.Device->LastFailure(); // empty without the message file
        Print(stderr, "编码器未打开" + (why.empty() ? "" : "：" + why));
    }
    TInterfaceRun run(kind, context, requestLock,
                      {[](const std::string& line) { Print(stdout, line); },
                       [](const std::string& error) { Print(stderr, error); }},
                      setting, std::move(companions));
    if (!run.Start())
        return TRunEnd::NotListening;
    NotifyServiceReady();
    StopSignals::Wait();
    NotifyServiceStopping();
    return run.Stop() ? TRunEnd::Stopped : TRunEnd::WorkerStuck;
}
