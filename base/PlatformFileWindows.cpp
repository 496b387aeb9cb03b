#include "base/PlatformFile.h"

#include <utility>

#include "base/Win32File.h"

using namespace Win32File;

namespace {

HANDLE Handle(std::intptr_t native)
{
    return reinterpret_cast<HANDLE>(native);
}

// The byte the lock covers: far past any data, as Windows locks keep others from reading and
// writing the bytes they cover, and the log is read while it is written.
OVERLAPPED LockedByte()
{
    OVERLAPPED at{};
    at.Offset = 0xFFFFFFFE;
    at.OffsetHigh = 0x7FFFFFFF;
    return at;
}

} // namespace

TFileError TPlatformFile::Open(const std::string& path, TUse use, TPlatformFile& file)
{
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (use == TUse::Read) {
        handle = OpenPath(path, GENERIC_READ, OPEN_EXISTING);
    } else if (use == TUse::ReadWrite) {
        handle = OpenPath(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
    } else {
        // The link itself is opened, to be refused, rather than followed.
        handle = OpenPath(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
        if (handle != INVALID_HANDLE_VALUE) {
            BY_HANDLE_FILE_INFORMATION info{};
            if (GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                CloseHandle(handle);
                return {"CreateFileW", std::make_error_code(std::errc::too_many_symbolic_link_levels)};
            }
        }
    }
    if (handle == INVALID_HANDLE_VALUE)
        return Failed("CreateFileW");
    file = TPlatformFile(reinterpret_cast<std::intptr_t>(handle));
    return {};
}

TPlatformFile::~TPlatformFile()
{
    if (IsOpen())
        CloseHandle(Handle(Native_));
}

TPlatformFile::TPlatformFile(TPlatformFile&& other) noexcept : Native_(std::exchange(other.Native_, Closed)) {}

TPlatformFile& TPlatformFile::operator=(TPlatformFile&& other) noexcept
{
    TPlatformFile old(std::exchange(Native_, std::exchange(other.Native_, Closed)));
    return *this;
}

TFileError TPlatformFile::SyncData() const
{
    if (FlushFileBuffers(Handle(Native_)))
        return {};
    if (GetLastError() != ERROR_ACCESS_DENIED)
        return Failed("FlushFileBuffers");
    // A file opened for reading: the flush needs a right to write, and covers the file's data
    // whichever of its handles it goes through.
    const THandle writable(ReOpenFile(Handle(Native_), GENERIC_WRITE, ShareAll, 0));
    if (!writable.IsOpen())
        return Failed("ReOpenFile");
    return FlushFileBuffers(writable.Get()) ? TFileError{} : Failed("FlushFileBuffers");
}

TFileError TPlatformFile::TryLockExclusive() const
{
    OVERLAPPED at = LockedByte();
    if (LockFileEx(Handle(Native_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
        return {};
    return Failed("LockFileEx");
}

TFileError TPlatformFile::AppendWhole(std::string_view bytes) const
{
    OVERLAPPED end{};
    end.Offset = end.OffsetHigh = 0xFFFFFFFF;
    size_t written = 0;
    const TFileError error = WriteAll(Handle(Native_), bytes, written, &end);
    // Whoever holds the file locked keeps other writers out meanwhile: the part written is last.
    LARGE_INTEGER size{};
    if (error && written > 0 && GetFileSizeEx(Handle(Native_), &size)
        && size.QuadPart >= static_cast<LONGLONG>(written)) {
        FILE_END_OF_FILE_INFO cut{};
        cut.EndOfFile.QuadPart = size.QuadPart - static_cast<LONGLONG>(written);
        SetFileInformationByHandle(Handle(Native_), FileEndOfFileInfo, &cut, sizeof cut);
    }
    return error;
}

TFileError TPlatformFile::Allocate(uint64_t length) const
{
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(Handle(Native_), &size))
        return Failed("GetFileSizeEx");
    if (static_cast<uint64_t>(size.QuadPart) >= length)
        return {};
    // A file that is not sparse has its blocks to its end: a full disk refuses the length here.
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
    if (SetFileInformationByHandle(Handle(Native_), FileEndOfFileInfo, &end, sizeof end))
        return {};
    return Failed("SetFileInformationByHandle");
}

TFileError TPlatformFile::Identity(TFileIdentity& identity) const
{
    return IdentityOfHandle(Handle(Native_), identity);
}
