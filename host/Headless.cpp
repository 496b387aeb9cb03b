#include "host/Headless.h"

#include <cstdio>

#include "host/ServiceNotify.h"
#include "host/StopSignals.h"

namespace {

void Print(std::FILE* stream, const std::string& line)
{
    std::fputs(line.c_str(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

} // namespace

TRunEnd RunHeadless(TInterfaceKind kind, const TCardContext& context, std::mutex& requestLock,
                    const TAccessSetting& access)
{
    // The entry has blocked them already; blocking again keeps this run right on its own.
    StopSignals::Block();
    TInterfaceRun run(kind, context, requestLock,
                      {[](const std::string& line) { Print(stdout, line); },
                       [](const std::string& error) { Print(stderr, error); }},
                      access);
    if (!run.Start())
        return TRunEnd::NotListening;
    NotifyServiceReady();
    StopSignals::Wait();
    NotifyServiceStopping();
    return run.Stop() ? TRunEnd::Stopped : TRunEnd::WorkerStuck;
}
