#include "app/FolderStopWindows.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include <sddl.h>

#include "app/SystemMessageWindows.h"
#include "base/WideText.h"

namespace {

/// The named objects of a folder in one namespace.
struct TNames {
    std::wstring Event;
    std::wstring Running;
};

/// Global first: that is where a service makes them.
const wchar_t* const Namespaces[] = {L"Global\\", L"Local\\"};

/// The folder as the file system tells folders apart: absolute, one separator, one case. Object
/// names may not hold '\', so the names carry a hash of it.
uint64_t FolderHash(const std::string& dataDir)
{
    std::wstring dir = WideFromUtf8(dataDir);
    for (wchar_t& c : dir)
        if (c == L'/')
            c = L'\\';
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size = GetFullPathNameW(dir.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (size == 0) {
            full = dir;
            break;
        }
        if (size < full.size()) {
            full.resize(size);
            break;
        }
        full.resize(size);
    }
    while (full.size() > 3 && full.back() == L'\\')
        full.pop_back();
    CharUpperBuffW(full.data(), static_cast<DWORD>(full.size()));
    uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (const wchar_t c : full) {
        hash = (hash ^ static_cast<uint16_t>(c)) * 1099511628211ull;
    }
    return hash;
}

TNames NamesFor(const std::string& dataDir, const wchar_t* space)
{
    wchar_t hash[17];
    std::swprintf(hash, 17, L"%016llx", static_cast<unsigned long long>(FolderHash(dataDir)));
    return {std::wstring(space) + L"lockgate-stop-" + hash, std::wstring(space) + L"lockgate-running-" + hash};
}

/// Who may ask it to stop and wait for it: the system, administrators and the account it runs as
/// (an operator stopping a service from another session is an administrator).
class TObjectSecurity {
public:
    TObjectSecurity()
    {
        std::wstring sddl = L"D:(A;;GA;;;SY)(A;;GA;;;BA)";
        if (const std::wstring me = OwnSid(); !me.empty())
            sddl += L"(A;;GA;;;" + me + L")";
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &Descriptor_, nullptr))
            Descriptor_ = nullptr; // the default security then: the account itself
        Attributes_.lpSecurityDescriptor = Descriptor_;
    }
    ~TObjectSecurity() { LocalFree(Descriptor_); }
    TObjectSecurity(const TObjectSecurity&) = delete;
    TObjectSecurity& operator=(const TObjectSecurity&) = delete;

    SECURITY_ATTRIBUTES* Attributes() { return &Attributes_; }

private:
    static std::wstring OwnSid()
    {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
            return {};
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::unique_ptr<char[]> buffer(new char[size]);
        std::wstring result;
        wchar_t* text = nullptr;
        if (GetTokenInformation(token, TokenUser, buffer.get(), size, &size)
            && ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &text)) {
            result = text;
            LocalFree(text);
        }
        CloseHandle(token);
        return result;
    }

    PSECURITY_DESCRIPTOR Descriptor_ = nullptr;
    SECURITY_ATTRIBUTES Attributes_{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
};

/// Whether the mutex is held by a running process (it is abandoned or free once that has ended).
bool Held(HANDLE running, DWORD waitMs)
{
    const DWORD taken = WaitForSingleObject(running, waitMs);
    if (taken == WAIT_OBJECT_0 || taken == WAIT_ABANDONED) {
        ReleaseMutex(running);
        return false;
    }
    return true;
}

} // namespace

namespace FolderStop {

HANDLE Claim(const std::string& dataDir, std::string& why)
{
    TObjectSecurity security;
    for (const wchar_t* space : Namespaces) {
        const TNames names = NamesFor(dataDir, space);
        HANDLE running = CreateMutexW(security.Attributes(), FALSE, names.Running.c_str());
        if (running == nullptr && GetLastError() == ERROR_ACCESS_DENIED && space == Namespaces[0])
            continue; // no right to make global names: the session's own
        if (running == nullptr) {
            why = "无法为文件夹 " + dataDir + " 建立停止事件：" + SystemMessage(GetLastError());
            return nullptr;
        }
        // Held until the process ends; a `lockgate --stop` may hold it a moment after the end of
        // the one before.
        const DWORD taken = WaitForSingleObject(running, 1000);
        if (taken != WAIT_OBJECT_0 && taken != WAIT_ABANDONED) {
            CloseHandle(running);
            why = "文件夹 " + dataDir + " 上已经有一个 lockgate 在运行";
            return nullptr;
        }
        HANDLE stop = CreateEventW(security.Attributes(), TRUE, FALSE, names.Event.c_str());
        if (stop == nullptr) {
            why = "无法为文件夹 " + dataDir + " 建立停止事件：" + SystemMessage(GetLastError());
            return nullptr;
        }
        return stop;
    }
    why = "无法为文件夹 " + dataDir + " 建立停止事件";
    return nullptr;
}

int Ask(const std::string& dataDir, std::string& message)
{
    for (const wchar_t* space : Namespaces) {
        const TNames names = NamesFor(dataDir, space);
        HANDLE running = OpenMutexW(SYNCHRONIZE, FALSE, names.Running.c_str());
        if (running == nullptr)
            continue;
        if (!Held(running, 0)) {
            CloseHandle(running);
            continue;
        }
        // The running one makes its event just after taking the mutex.
        const ULONGLONG deadline = GetTickCount64() + StopBoundMs;
        HANDLE stop = nullptr;
        while ((stop = OpenEventW(EVENT_MODIFY_STATE, FALSE, names.Event.c_str())) == nullptr
               && GetTickCount64() < deadline && Held(running, 50)) {}
        if (stop != nullptr) {
            SetEvent(stop);
            // Not held open: a lockgate started on this folder later would find it set.
            CloseHandle(stop);
        }
        const ULONGLONG now = GetTickCount64();
        const bool ended = !Held(running, now < deadline ? static_cast<DWORD>(deadline - now) : 0);
        CloseHandle(running);
        if (ended)
            return 0;
        message =
            "在文件夹 " + dataDir + " 上运行的 lockgate 没有在 " + std::to_string(StopBoundMs / 1000) + " 秒内停止";
        return 1;
    }
    message = "文件夹 " + dataDir + " 上没有运行的 lockgate";
    return 1;
}

} // namespace FolderStop
