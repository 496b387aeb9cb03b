#include "app/ServiceNotify.h"

#include <mutex>

#include <windows.h>
#include <winsvc.h>

#include "app/ServiceWindows.h"
#include "app/SystemMessageWindows.h"
#include "base/WideText.h"
#include "lockgate-messages.h"

namespace {

/// The listener waits 5 s for the request being handled; the rest of the stop is quick.
constexpr DWORD StopWaitHintMs = 10000;
/// Opening the record store and the encoder.
constexpr DWORD StartWaitHintMs = 30000;

std::mutex Mutex;
SERVICE_STATUS_HANDLE Handle = nullptr;
SERVICE_STATUS Status{};

/// Reports `state` to the service manager; a pending state counts its checkpoints.
void Report(DWORD state, DWORD waitHintMs, int exitCode = 0)
{
    const std::lock_guard lock(Mutex);
    if (Handle == nullptr)
        return;
    Status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    Status.dwCurrentState = state;
    Status.dwControlsAccepted = state == SERVICE_STOPPED ? 0 : SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN;
    Status.dwWin32ExitCode = exitCode == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
    Status.dwServiceSpecificExitCode = static_cast<DWORD>(exitCode);
    Status.dwWaitHint = waitHintMs;
    Status.dwCheckPoint = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING ? Status.dwCheckPoint + 1 : 0;
    SetServiceStatus(Handle, &Status);
}

} // namespace

void NotifyServiceReady()
{
    Report(SERVICE_RUNNING, 0);
}

void NotifyServiceStopping()
{
    Report(SERVICE_STOP_PENDING, StopWaitHintMs);
}

void NotifyServiceLog(const std::string& line, bool error)
{
    // Registered by --install-service; without it the viewer shows the line all the same, with a
    // note that the message file is missing.
    static const HANDLE source = RegisterEventSourceW(nullptr, L"lockgate");
    if (source == nullptr)
        return;
    const std::wstring text = WideFromUtf8(line);
    const wchar_t* strings[] = {text.c_str()};
    ReportEventW(source, error ? EVENTLOG_ERROR_TYPE : EVENTLOG_INFORMATION_TYPE, 0, LOCKGATE_LINE, nullptr, 1, 0,
                 strings, nullptr);
}

namespace ServiceStatus {

void Attach(SERVICE_STATUS_HANDLE handle)
{
    {
        const std::lock_guard lock(Mutex);
        Handle = handle;
    }
    Report(SERVICE_START_PENDING, StartWaitHintMs);
}

void Stopped(int exitCode)
{
    Report(SERVICE_STOPPED, 0, exitCode);
}

} // namespace ServiceStatus
