#include "ProbeProcess.h"

#include <windows.h>

namespace {

std::wstring wide(const std::string& utf8)
{
    std::wstring out(
        static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0)),
        L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(),
                        static_cast<int>(out.size()));
    return out;
}

} // namespace

ProbeProcess::ProbeProcess(const std::string& program, const std::vector<std::string>& args)
{
    // Quoted whole: the tests' arguments hold no quotes of their own.
    std::wstring line = L"\"" + wide(program) + L"\"";
    for (const std::string& arg : args)
        line += L" \"" + wide(arg) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(wide(program).c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &started))
        return;
    CloseHandle(started.hThread);
    process_ = reinterpret_cast<long long>(started.hProcess);
}

ProbeProcess::~ProbeProcess()
{
    wait();
}

int ProbeProcess::wait()
{
    if (process_ == -1)
        return -1;
    HANDLE process = reinterpret_cast<HANDLE>(process_);
    process_ = -1;
    DWORD code = 0;
    const bool ended = WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0 && GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return ended ? static_cast<int>(code) : -1;
}
