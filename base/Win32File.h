#pragma once

// What the Win32 halves of the file operations share: handles, the sharing they open files with,
// and the errors they tell.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <windows.h>
// The header's macro would rename PlatformFile::ReplaceFile wherever this is included.
#undef ReplaceFile

#include "base/PlatformFile.h"

namespace Win32File {

// Readers, writers and renames of others all go on while a file is open here: the log is read
// while it is written, and a file is replaced while another has it open.
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// What the failed call `call` left as the thread's last error: as the std::errc it means where
// there is one, so that it compares, and reads in messages, as on POSIX. The codes the callers
// compare that the library maps to none get theirs here.
TFileError Failed(const char* call, DWORD error = GetLastError());

/// CreateFileW on the UTF-8 `path`, sharing everything.
HANDLE OpenPath(const std::string& path, DWORD access, DWORD disposition, DWORD flags = FILE_ATTRIBUTE_NORMAL);

/// Whether `error` says the file, or a folder on its way, is not there.
bool IsMissing(DWORD error);

// Writes all of `bytes` where `at` says (the end of the file with both offsets at all ones).
TFileError WriteAll(HANDLE file, std::string_view bytes, size_t& written, OVERLAPPED* at);

/// The volume and the file index: one file however many names lead to it.
TFileError IdentityOfHandle(HANDLE file, TFileIdentity& identity);

// Closes a handle however its scope ends.
class THandle {
public:
    explicit THandle(HANDLE handle) : Handle_(handle) {}
    ~THandle() { Close(); }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;

    bool IsOpen() const { return Handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return Handle_; }
    HANDLE Release() { return std::exchange(Handle_, INVALID_HANDLE_VALUE); }
    void Close();

private:
    HANDLE Handle_;
};

} // namespace Win32File
