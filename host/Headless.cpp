#include "host/Headless.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <pthread.h>

#include "host/InterfaceKind.h"
#include "host/Listener.h"
#include "host/MessageHandler.h"

namespace {

void PrintLine(const std::string& line)
{
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int RunHeadless(TBaseDoorlock* device)
{
    // Blocked before the listener's threads exist, so that only sigwait below sees the signals.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    SelectDoorlockInterface(device);
    TListener listener(CreateMessageHandler);
    PrintLine(ListenerStartLine(InterfaceKind));
    try {
        listener.Start(ListenerPort(InterfaceKind));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    int signal = 0;
    sigwait(&stopSignals, &signal);
    if (!listener.Stop()) {
        std::fprintf(stderr, "Terminate Thread Timeout\n");
        return 1;
    }
    PrintLine(ListenerStopLine());
    return 0;
}
