#include "app/ServiceCommands.h"

#include <cstdio>
#include <filesystem>

#include <windows.h>
#include <winsvc.h>

#include "app/FolderStopWindows.h"
#include "app/ServiceInstallWindows.h"
#include "app/ServiceNotify.h"
#include "app/ServiceWindows.h"
#include "app/StopSignals.h"
#include "app/SystemMessageWindows.h"
#include "base/WideText.h"

namespace {

/// What the service's thread runs, and the exit status it ended with.
const std::function<int()>* Serve = nullptr;
int ServedStatus = 1;

DWORD WINAPI OnControl(DWORD control, DWORD, void*, void*)
{
    switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
        StopSignals::Request();
        return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

void WINAPI ServiceMain(DWORD, wchar_t**)
{
    const SERVICE_STATUS_HANDLE handle = RegisterServiceCtrlHandlerExW(L"lockgate", OnControl, nullptr);
    if (handle == nullptr)
        return;
    ServiceStatus::Attach(handle);
    StopSignals::ServeAsService();
    // The whole run on this thread: the folder's mutex, taken here, is let go when it ends.
    ServedStatus = (*Serve)();
    ServiceStatus::Stopped(ServedStatus);
}

int RunAsService(const std::function<int()>& serve)
{
    Serve = &serve;
    SERVICE_TABLE_ENTRYW table[] = {{const_cast<wchar_t*>(L"lockgate"), ServiceMain}, {nullptr, nullptr}};
    if (!StartServiceCtrlDispatcherW(table)) {
        const std::string error = "lockgate --service 只能由服务管理器启动：" + SystemMessage(GetLastError());
        std::fprintf(stderr, "lockgate: %s\n", error.c_str());
        return 1;
    }
    return ServedStatus;
}

std::wstring ProgramPath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (size < path.size()) {
            path.resize(size);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

/// The folder absolute (a service starts in the system folder), with no separator at its end,
/// which would escape the closing quote of the service's command line.
std::wstring ServiceFolder(const std::string& dataDir)
{
    std::wstring dir = std::filesystem::absolute(std::filesystem::path(WideFromUtf8(dataDir)))
                           .lexically_normal()
                           .make_preferred()
                           .wstring();
    while (!dir.empty() && (dir.back() == L'\\' || dir.back() == L'/'))
        dir.pop_back();
    if (dir.size() == 2 && dir[1] == L':')
        dir += L"\\.";
    return dir;
}

/// The service's command line: the program, --service and the folder.
std::wstring ServiceCommandLine(const TCommandLine& options, const std::string& dataDir)
{
    std::wstring line = L"\"" + ProgramPath() + L"\" --service --dir \"" + ServiceFolder(dataDir) + L"\"";
    if (options.KindGiven)
        line += L" --kind " + std::to_wstring(static_cast<int>(options.Kind));
    return line;
}

/// Says how a command ended: `done` on standard output, or the error on standard error.
int Outcome(const std::string& error, const std::string& done)
{
    if (!error.empty()) {
        std::fprintf(stderr, "lockgate: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", done.c_str());
    return 0;
}

} // namespace

namespace ServiceCommands {

bool Available()
{
    return true;
}

int Run(const TCommandLine& options, const std::string& dataDir, const std::function<int()>& serve)
{
    switch (options.Service) {
    case TServiceCommand::None:
        return serve();
    case TServiceCommand::Service:
        return RunAsService(serve);
    case TServiceCommand::Stop: {
        std::string error;
        FolderStop::Ask(dataDir, error);
        return Outcome(error, "在文件夹 " + dataDir + " 上运行的 lockgate 已经停止");
    }
    case TServiceCommand::Install:
        return Outcome(
            ServiceInstall::Install(ServiceCommandLine(options, dataDir), ProgramPath(), ServiceFolder(dataDir)),
            "已登记并启动服务 lockgate：" + Utf8FromWide(ServiceCommandLine(options, dataDir)));
    case TServiceCommand::Uninstall:
        return Outcome(ServiceInstall::Uninstall(), "已删除服务 lockgate");
    }
    return 2;
}

} // namespace ServiceCommands
