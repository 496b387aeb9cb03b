#include "ProbeProcess.h"

#include <windows.h>

#include "base/WideText.h"

ProbeProcess::ProbeProcess(const std::string& program, const std::vector<std::string>& args)
{
    // Quoted whole: the tests' arguments hold no quotes of their own.
    std::wstring line = L"\"" + WideFromUtf8(program) + L"\"";
    for (const std::string& arg : args)
        line += L" \"" + WideFromUtf8(arg) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(WideFromUtf8(program).c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &started))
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
