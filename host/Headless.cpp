#include "host/Headless.h"

#include <csignal>
#include <cstdio>
#include <pthread.h>

#include "host/ServiceNotify.h"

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
    // Blocked before the listener's threads exist, so that only sigwait below sees the signals.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    TInterfaceRun run(kind, context, requestLock,
                      {[](const std::string& line) { Print(stdout, line); },
                       [](const std::string& error) { Print(stderr, error); }},
                      access);
    if (!run.Start())
        return TRunEnd::NotListening;
    NotifyServiceReady();
    int signal = 0;
    sigwait(&stopSignals, &signal);
    NotifyServiceStopping();
    return run.Stop() ? TRunEnd::Stopped : TRunEnd::WorkerStuck;
}
