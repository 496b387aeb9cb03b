#include "app/StopSignals.h"

#include <atomic>

#include <windows.h>

#include "app/FolderStopWindows.h"
#include "app/ServiceWindows.h"

namespace {

/// Set by the console's events and the service manager's stop; never reset.
HANDLE Requested = nullptr;
/// The folder's event, set by `lockgate --stop`; none before Claim.
HANDLE FolderEvent = nullptr;
std::atomic<bool> AsService{false};

BOOL WINAPI OnConsoleEvent(DWORD event)
{
    if (event == CTRL_LOGOFF_EVENT && AsService)
        return TRUE;
    SetEvent(Requested);
    // The process ends when this returns from a close, logoff or shutdown: the clean stop gets
    // the time lockgate --stop gives it, unless the system ends the process before.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        Sleep(FolderStop::StopBoundMs);
    return TRUE;
}

} // namespace

namespace StopSignals {

void Block()
{
    if (Requested != nullptr)
        return;
    Requested = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

std::string Claim(const std::string& dataDir)
{
    std::string why;
    FolderEvent = FolderStop::Claim(dataDir, why);
    return why;
}

void Wait()
{
    const HANDLE events[] = {Requested, FolderEvent};
    WaitForMultipleObjects(FolderEvent != nullptr ? 2 : 1, events, FALSE, INFINITE);
}

void Request()
{
    SetEvent(Requested);
}

void ServeAsService()
{
    AsService = true;
}

} // namespace StopSignals
