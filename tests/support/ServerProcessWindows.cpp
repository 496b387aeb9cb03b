#include "support/ServerProcess.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include <windows.h>
#include <winsock2.h>

#include "base/WideText.h"
#include "support/ServerProcessParts.h"

namespace {

/// How long a clean stop may take before the process is killed: the listener waits 5 s for the
/// request being handled, and lockgate --stop itself waits 20 s.
constexpr DWORD StopBoundMs = 25000;
constexpr int KilledStatus = 128 + 9;

/// One argument as the program's C runtime (CommandLineToArgvW) splits it back out.
std::wstring Quoted(const std::wstring& arg)
{
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return arg;
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        quoted.push_back(c);
        backslashes = 0;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

/// Ours with `env` added, replacing ours of the same name (names in any case, as Windows has them).
std::wstring EnvironmentBlock(const std::vector<std::string>& env)
{
    const auto nameOf = [](std::wstring_view entry) {
        std::wstring name(entry.substr(0, entry.find(L'=', 1) + 1));
        CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
        return name;
    };
    std::vector<std::wstring> added;
    for (const std::string& e : env)
        added.push_back(WideFromUtf8(e));
    std::wstring block;
    wchar_t* ours = GetEnvironmentStringsW();
    for (const wchar_t* e = ours; *e != L'\0'; e += wcslen(e) + 1)
        if (std::none_of(added.begin(), added.end(), [&](const std::wstring& a) { return nameOf(a) == nameOf(e); }))
            block.append(e).push_back(L'\0');
    FreeEnvironmentStringsW(ours);
    for (const std::wstring& a : added)
        block.append(a).push_back(L'\0');
    return block + L'\0';
}

HANDLE OutputFile(const std::string& path)
{
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE file =
        CreateFileW(WideFromUtf8(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot create " + path);
    return file;
}

/// Starts build/bin/<program>.exe, its output in the two files; only their handles are inherited,
/// so that one test's child never holds another's files open.
PROCESS_INFORMATION Start(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& env, const std::string& outFile, const std::string& errFile)
{
    std::wstring path = WideFromUtf8(std::string(LOCKGATE_BIN_DIR) + "/" + program + ".exe");
    std::replace(path.begin(), path.end(), L'/', L'\\');
    std::wstring commandLine = Quoted(path);
    for (const std::string& arg : args)
        commandLine += L" " + Quoted(WideFromUtf8(arg));
    std::wstring environment = EnvironmentBlock(env);

    HANDLE handles[] = {OutputFile(outFile), OutputFile(errFile)};
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> attributes(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    InitializeProcThreadAttributeList(list, 1, 0, &size);
    UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, sizeof handles, nullptr, nullptr);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdOutput = handles[0];
    startup.StartupInfo.hStdError = handles[1];
    startup.lpAttributeList = list;
    PROCESS_INFORMATION process{};
    BOOL started = FALSE;
    DWORD error = 0;
    // Wine fails a start now and then with an internal error while many programs start at once.
    for (int attempt = 0; attempt < 5; ++attempt) {
        started = CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                 CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT, environment.data(), nullptr,
                                 &startup.StartupInfo, &process);
        error = GetLastError();
        if (started || error != ERROR_INTERNAL_ERROR)
            break;
        Sleep(100);
    }
    DeleteProcThreadAttributeList(list);
    CloseHandle(handles[0]);
    CloseHandle(handles[1]);
    if (!started)
        throw std::runtime_error("cannot start " + program + ": error " + std::to_string(error));
    CloseHandle(process.hThread);
    return process;
}

/// The process's exit status once it has ended within `timeoutMs`; -1 before.
int Ended(HANDLE process, DWORD timeoutMs)
{
    DWORD status = 0;
    if (WaitForSingleObject(process, timeoutMs) != WAIT_OBJECT_0 || !GetExitCodeProcess(process, &status))
        return -1;
    return static_cast<int>(status);
}

/// The program's output with the line ends of its text-mode streams ("\r\n") as written ("\n").
std::string OutputText(const std::string& path)
{
    std::string text = ReadWholeFile(path);
    size_t kept = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            text[kept++] = text[i];
    text.resize(kept);
    return text;
}

/// Lets go of an ended process.
void Forget(void*& process, pid_t& pid)
{
    CloseHandle(process);
    process = nullptr;
    pid = -1;
}

/// Winsock, started once for the tests' probes.
void StartWinsock()
{
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started)
        throw std::runtime_error("cannot start Winsock");
}

sockaddr_in Ipv4(u_long host, uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(host);
    address.sin_port = htons(port);
    return address;
}

} // namespace

bool LoopbackAccepts(uint16_t port)
{
    StartWinsock();
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = Ipv4(INADDR_LOOPBACK, port);
    const bool ok = ::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::closesocket(s);
    return ok;
}

bool Bindable(uint16_t port)
{
    StartWinsock();
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
    // As the listener binds: no sharing with a socket that holds the port.
    const BOOL exclusive = TRUE;
    ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
    const sockaddr_in address = Ipv4(INADDR_ANY, port);
    const bool bound = ::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::closesocket(s);
    return bound;
}

ServerProcess::ServerProcess(const std::string& program, const std::vector<std::string>& args,
                             const std::string& outputDir, const std::vector<std::string>& env, unsigned)
    : Env_(env), OutputDir_(outputDir), OutFile_(outputDir + program + ".stdout"),
      ErrFile_(outputDir + program + ".stderr")
{
    // lockgate --stop reaches the lockgate of the same folder.
    if (program == "lockgate") {
        StopArgs_ = {"--stop"};
        const auto dir = std::find(args.begin(), args.end(), "--dir");
        if (dir != args.end() && dir + 1 != args.end())
            StopArgs_.insert(StopArgs_.end(), {"--dir", *(dir + 1)});
    }
    const PROCESS_INFORMATION process = Start(program, args, env, OutFile_, ErrFile_);
    Process_ = process.hProcess;
    Pid_ = static_cast<pid_t>(process.dwProcessId);
}

ServerProcess::~ServerProcess()
{
    if (Process_ != nullptr)
        Kill();
}

bool ServerProcess::WaitUntilListening(uint16_t port, int timeoutMs) const
{
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
    while (GetTickCount64() < deadline) {
        if (Process_ == nullptr || Ended(Process_, 0) >= 0)
            return false;
        if (LoopbackAccepts(port))
            return true;
        Sleep(20);
    }
    return false;
}

int ServerProcess::Stop(int)
{
    if (Process_ == nullptr)
        return -1;
    // Only lockgate has a way to be asked.
    if (StopArgs_.empty())
        return Kill();
    const ULONGLONG deadline = GetTickCount64() + StopBoundMs;
    // A lockgate still starting has not claimed its folder yet: asked again until it has.
    while (Ended(Process_, 0) < 0 && GetTickCount64() < deadline) {
        const PROCESS_INFORMATION stopper = Start("lockgate", StopArgs_, Env_, OutputDir_ + "lockgate-stop.stdout",
                                                  OutputDir_ + "lockgate-stop.stderr");
        const int stopped = Ended(stopper.hProcess, StopBoundMs);
        CloseHandle(stopper.hProcess);
        if (stopped == 0)
            break;
        Sleep(50);
    }
    const ULONGLONG now = GetTickCount64();
    const int status = Ended(Process_, now < deadline ? static_cast<DWORD>(deadline - now) : 0);
    if (status < 0)
        return Kill();
    Forget(Process_, Pid_);
    return status;
}

int ServerProcess::Kill()
{
    if (Process_ == nullptr)
        return -1;
    TerminateProcess(Process_, KilledStatus);
    const int status = Ended(Process_, 10000);
    Forget(Process_, Pid_);
    return status;
}

int ServerProcess::Wait(int timeoutMs)
{
    if (Process_ == nullptr)
        return -1;
    const int status = Ended(Process_, static_cast<DWORD>(timeoutMs));
    if (status >= 0)
        Forget(Process_, Pid_);
    return status;
}

std::string ServerProcess::Stdout() const
{
    return OutputText(OutFile_);
}

std::string ServerProcess::Stderr() const
{
    return OutputText(ErrFile_);
}
