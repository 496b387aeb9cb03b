#include "StateSystem.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <windows.h>

#include "StateFile.h"
#include "base/WideText.h"

namespace hotellock {
namespace {

// Readers and the writer's rename go on while any of them has the file open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::wstring parentDir(const std::wstring& path)
{
    const auto separator = path.find_last_of(L"/\\");
    return separator == std::wstring::npos ? std::wstring(L".") : path.substr(0, separator);
}

// Another caller is between its open and its close of `path`, or renaming it: a moment's wait.
// A folder at the path refuses the same way, for good.
bool isBusy(DWORD error, const std::wstring& path)
{
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED && error != ERROR_LOCK_VIOLATION)
        return false;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Calls `attempt` on `path` until it succeeds, fails otherwise than busy, or two seconds have passed.
template <typename Attempt>
bool retryWhileBusy(const std::wstring& path, Attempt attempt)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!attempt()) {
        if (!isBusy(GetLastError(), path) || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Only the last folder level is created: cheap, and never builds a stray tree
// from a mistyped path.
HANDLE openCreatingParent(const std::wstring& path, DWORD access, DWORD disposition)
{
    HANDLE file = CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PATH_NOT_FOUND
        && CreateDirectoryW(parentDir(path).c_str(), nullptr))
        file = CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    return file;
}

bool writeAll(HANDLE file, const std::string& data)
{
    DWORD written = 0;
    return WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr) && written == data.size();
}

} // namespace

std::string programDir()
{
    std::wstring path(MAX_PATH, L'\0');
    DWORD n = 0;
    while ((n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()))) == path.size())
        path.resize(path.size() * 2);
    if (n == 0)
        return ".";
    path.resize(n);
    return Utf8FromWide(parentDir(path));
}

std::string environmentValue(const char* name)
{
    // The wide environment, so that a path outside the ANSI code page arrives whole.
    const wchar_t* value = _wgetenv(WideFromUtf8(name).c_str());
    return value != nullptr ? Utf8FromWide(value) : "";
}

bool readSmallFile(const std::string& path, std::string& out)
{
    const std::wstring name = WideFromUtf8(path);
    HANDLE file = INVALID_HANDLE_VALUE;
    // A writer's rename may hold the name for a moment: that is no missing file.
    retryWhileBusy(name, [&] {
        file =
            CreateFileW(name.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        return file != INVALID_HANDLE_VALUE;
    });
    out.clear();
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // One read, one byte more than a state file may hold (see the POSIX half); a device or a
    // pipe at the path reads as empty.
    thread_local char buffer[kMaxStateSize + 1];
    DWORD n = 0;
    const bool ok =
        GetFileType(file) == FILE_TYPE_DISK && ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n <= kMaxStateSize;
    CloseHandle(file);
    if (ok)
        out.assign(buffer, n);
    return ok;
}

bool replaceFile(const std::string& path, const std::string& text)
{
    static std::atomic<unsigned> counter{0};
    const std::wstring target = WideFromUtf8(path);
    const std::wstring tmp =
        target + L"." + std::to_wstring(GetCurrentProcessId()) + L"." + std::to_wstring(counter.fetch_add(1)) + L".tmp";
    HANDLE file = openCreatingParent(tmp, GENERIC_WRITE, CREATE_ALWAYS);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool written = writeAll(file, text);
    const bool closed = CloseHandle(file);
    // Readers open the file for a moment only; the rename waits for them.
    if (!written || !closed || !retryWhileBusy(target, [&] {
            return MoveFileExW(tmp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
        })) {
        DeleteFileW(tmp.c_str());
        return false;
    }
    return true;
}

StateLock::StateLock(const std::string& statePath)
{
    // Without a lock (read-only folder) the write that follows fails anyway.
    HANDLE file = openCreatingParent(WideFromUtf8(statePath + ".lock"), GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
    if (file == INVALID_HANDLE_VALUE)
        return;
    // Waits until no other holder, in this process or another, has it.
    OVERLAPPED first{};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &first)) {
        CloseHandle(file);
        return;
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
}

StateLock::~StateLock()
{
    if (handle_ == -1)
        return;
    HANDLE file = reinterpret_cast<HANDLE>(handle_);
    // Unlocked at once: a lock left to the close is released only when the system gets to it.
    OVERLAPPED first{};
    UnlockFileEx(file, 0, 1, 0, &first);
    CloseHandle(file);
}

} // namespace hotellock
