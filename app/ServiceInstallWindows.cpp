#include "app/ServiceInstallWindows.h"

#include <filesystem>
#include <memory>
#include <utility>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <winsvc.h>

#include "app/FolderStopWindows.h"
#include "app/SystemMessageWindows.h"
#include "base/WideText.h"

namespace {

const wchar_t* const ServiceName = L"lockgate";
const wchar_t* const EventSourceKey = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\lockgate";

/// The least that serves: the listener and the FIAS link need no rights, and what a PMS sends
/// over the network is parsed by an account that can harm nothing but the data folder.
const wchar_t* const Account = L"NT AUTHORITY\\LocalService";

using TServiceHandle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, decltype(&CloseServiceHandle)>;

TServiceHandle Handle(SC_HANDLE handle)
{
    return TServiceHandle(handle, &CloseServiceHandle);
}

std::string Failed(const std::string& what)
{
    return what + "：" + SystemMessage(GetLastError());
}

/// The folder and its files for the system and administrators, and to change for the service's
/// account; nobody else, not even to read (Option.ini holds the hotel code).
const wchar_t* const DataFolderSecurity = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;LS)";

std::string PrepareDataFolder(const std::wstring& dataDir, const std::wstring& programPath)
{
    std::error_code error;
    std::filesystem::create_directories(dataDir, error);
    if (!std::filesystem::is_directory(dataDir))
        return "无法建立文件夹 " + Utf8FromWide(dataDir) + "：" + error.message();
    const std::filesystem::path defaults = std::filesystem::path(programPath).parent_path() / L"default";
    for (const wchar_t* name : {L"Option.ini", L"Client.db"}) {
        const std::filesystem::path from = defaults / name, to = std::filesystem::path(dataDir) / name;
        if (std::filesystem::exists(from) && !std::filesystem::exists(to) && !CopyFileW(from.c_str(), to.c_str(), TRUE))
            return Failed("无法复制 " + Utf8FromWide(from.wstring()) + " 到 " + Utf8FromWide(to.wstring()));
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(DataFolderSecurity, SDDL_REVISION_1, &descriptor,
                                                              nullptr))
        return Failed("无法设置文件夹 " + Utf8FromWide(dataDir) + " 的权限");
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    std::wstring path = dataDir;
    const DWORD set = SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT,
                                            DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                            nullptr, dacl, nullptr);
    LocalFree(descriptor);
    if (set != ERROR_SUCCESS) {
        SetLastError(set);
        return Failed("无法设置文件夹 " + Utf8FromWide(dataDir) + " 的权限");
    }
    return {};
}

/// Registers the service, or brings the one registered before (an upgrade's) up to this program.
TServiceHandle RegisterService(SC_HANDLE manager, const std::wstring& commandLine)
{
    TServiceHandle service = Handle(CreateServiceW(manager, ServiceName, L"lockgate", SERVICE_ALL_ACCESS,
                                                   SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                                   commandLine.c_str(), nullptr, nullptr, nullptr, Account, nullptr));
    if (service || GetLastError() != ERROR_SERVICE_EXISTS)
        return service;
    service = Handle(OpenServiceW(manager, ServiceName, SERVICE_ALL_ACCESS));
    if (service
        && !ChangeServiceConfigW(service.get(), SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                 commandLine.c_str(), nullptr, nullptr, nullptr, Account, nullptr, L"lockgate"))
        return Handle(nullptr);
    return service;
}

/// Restarts 5 s after each of the first three failures of a day, then leaves it stopped; a start
/// that fails (exit status not 0) counts as a failure too.
std::string SetRecovery(SC_HANDLE service)
{
    SC_ACTION actions[] = {
        {SC_ACTION_RESTART, 5000}, {SC_ACTION_RESTART, 5000}, {SC_ACTION_RESTART, 5000}, {SC_ACTION_NONE, 0}};
    SERVICE_FAILURE_ACTIONSW failure{};
    failure.dwResetPeriod = 24 * 60 * 60;
    failure.cActions = static_cast<DWORD>(std::size(actions));
    failure.lpsaActions = actions;
    SERVICE_FAILURE_ACTIONS_FLAG onExitStatus{TRUE};
    if (!ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS, &failure))
        return Failed("无法设置服务 lockgate 的恢复操作");
    // Windows has had the flag since Vista; wine lacks it, and restarts nothing anyway.
    if (!ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &onExitStatus)
        && GetLastError() != ERROR_INVALID_LEVEL)
        return Failed("无法设置服务 lockgate 的恢复操作");
    std::wstring text = L"酒店 PMS 与发卡器之间的接口服务";
    SERVICE_DESCRIPTIONW description{text.data()};
    ChangeServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, &description);
    return {};
}

std::string RegisterEventSource(const std::wstring& programPath)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, EventSourceKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr)
        != ERROR_SUCCESS)
        return Failed("无法登记事件日志的来源 lockgate");
    const DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
    const bool set =
        RegSetValueExW(key, L"EventMessageFile", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(programPath.c_str()),
                       static_cast<DWORD>((programPath.size() + 1) * sizeof(wchar_t)))
            == ERROR_SUCCESS
        && RegSetValueExW(key, L"TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types), sizeof types)
               == ERROR_SUCCESS;
    RegCloseKey(key);
    return set ? "" : Failed("无法登记事件日志的来源 lockgate");
}

/// Asks a running service to stop and waits for it, within what its stop promises.
std::string StopService(SC_HANDLE service)
{
    SERVICE_STATUS status{};
    if (!QueryServiceStatus(service, &status))
        return Failed("无法查询服务 lockgate");
    if (status.dwCurrentState != SERVICE_STOPPED && status.dwCurrentState != SERVICE_STOP_PENDING
        && !ControlService(service, SERVICE_CONTROL_STOP, &status) && GetLastError() != ERROR_SERVICE_NOT_ACTIVE)
        return Failed("无法停止服务 lockgate");
    const ULONGLONG deadline = GetTickCount64() + FolderStop::StopBoundMs;
    while (QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_STOPPED) {
        if (GetTickCount64() >= deadline)
            return "服务 lockgate 没有在 " + std::to_string(FolderStop::StopBoundMs / 1000) + " 秒内停止";
        Sleep(100);
    }
    return {};
}

/// The simulated devices keep their state beside the program unless told otherwise, and the
/// service may not write there: their files go in the data folder, as the Linux unit has them. A
/// real encoder's library reads none of this.
std::string SetSimulatorFiles(const std::wstring& dataDir)
{
    std::wstring environment;
    for (const auto& [variable, file] : {std::pair{L"HOTELLOCK_SIM_FILE", L"EncoderSim.ini"},
                                         std::pair{L"POLICE_SIM_FILE", L"PoliceSim.ini"},
                                         std::pair{L"MEMBERCARD_SIM_FILE", L"MemberSim.ini"}})
        environment += std::wstring(variable) + L"=" + dataDir + L"\\Db\\" + file + L'\0';
    environment += L'\0';
    const std::wstring key = std::wstring(L"SYSTEM\\CurrentControlSet\\Services\\") + ServiceName;
    const LSTATUS set = RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"Environment", REG_MULTI_SZ,
                                        environment.data(), static_cast<DWORD>(environment.size() * sizeof(wchar_t)));
    if (set != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(set));
        return Failed("无法设置服务 lockgate 的环境");
    }
    return {};
}

/// Starts the service and waits until it serves, within the wait its start asks for: a start that
/// fails (a port taken, settings that cannot be read) is told here rather than found out later.
std::string StartService(SC_HANDLE service)
{
    if (!StartServiceW(service, 0, nullptr)) {
        // Wine locks the service database for a whole install, as Windows no longer does: the
        // registration stands, and the service starts once asked after the install.
        if (GetLastError() == ERROR_SERVICE_ALREADY_RUNNING || GetLastError() == ERROR_SERVICE_DATABASE_LOCKED)
            return {};
        return Failed("无法启动服务 lockgate");
    }
    constexpr ULONGLONG BoundMs = 30'000;
    const ULONGLONG deadline = GetTickCount64() + BoundMs;
    SERVICE_STATUS status{};
    while (QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_START_PENDING) {
        if (GetTickCount64() >= deadline)
            return "服务 lockgate 没有在 " + std::to_string(BoundMs / 1000) + " 秒内启动";
        Sleep(100);
    }
    if (status.dwCurrentState != SERVICE_RUNNING)
        return "服务 lockgate 启动后又停止了（退出码 " + std::to_string(status.dwServiceSpecificExitCode)
               + "），原因见事件日志";
    return {};
}

} // namespace

namespace ServiceInstall {

std::string Install(const std::wstring& commandLine, const std::wstring& programPath, const std::wstring& dataDir)
{
    if (std::string error = PrepareDataFolder(dataDir, programPath); !error.empty())
        return error;
    const TServiceHandle manager = Handle(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
    if (!manager)
        return Failed("无法打开服务管理器（需要管理员权限）");
    const TServiceHandle service = RegisterService(manager.get(), commandLine);
    if (!service)
        return Failed("无法登记服务 lockgate");
    std::string error = SetRecovery(service.get());
    if (error.empty())
        error = SetSimulatorFiles(dataDir);
    if (error.empty())
        error = RegisterEventSource(programPath);
    if (!error.empty()) {
        DeleteService(service.get()); // half a service would restart nobody, or say nothing
        return error;
    }
    return StartService(service.get());
}

std::string Uninstall()
{
    const TServiceHandle manager = Handle(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager)
        return Failed("无法打开服务管理器（需要管理员权限）");
    const TServiceHandle service =
        Handle(OpenServiceW(manager.get(), ServiceName, SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
    if (!service)
        return Failed("无法打开服务 lockgate");
    if (std::string error = StopService(service.get()); !error.empty())
        return error;
    if (!DeleteService(service.get()))
        return Failed("无法删除服务 lockgate");
    const LSTATUS removed = RegDeleteKeyW(HKEY_LOCAL_MACHINE, EventSourceKey);
    if (removed != ERROR_SUCCESS && removed != ERROR_FILE_NOT_FOUND) {
        SetLastError(static_cast<DWORD>(removed));
        return Failed("无法删除事件日志的来源 lockgate");
    }
    return {};
}

} // namespace ServiceInstall
