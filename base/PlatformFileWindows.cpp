#include "base/PlatformFile.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

#include <windows.h>
// The header's macro would rename PlatformFile::ReplaceFile here, and only here.
#undef ReplaceFile

#include "base/WideText.h"

namespace {

// What the failed call `call` left as the thread's last error: as the std::errc it means where
// there is one, so that it compares, and reads in messages, as on POSIX. The codes the callers
// compare that the library maps to none get theirs here.
TFileError Failed(const char* call, DWORD error = GetLastError())
{
    if (error == ERROR_LOCK_VIOLATION)
        return {call, std::make_error_code(std::errc::operation_would_block)};
    if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION)
        return {call, std::make_error_code(std::errc::operation_not_supported)};
    const std::error_code code(static_cast<int>(error), std::system_category());
    const std::error_condition meaning = code.default_error_condition();
    if (meaning.category() == std::generic_category())
        return {call, std::error_code(meaning.value(), std::generic_category())};
    return {call, code};
}

HANDLE Handle(std::intptr_t native)
{
    return reinterpret_cast<HANDLE>(native);
}

// Readers, writers and renames of others all go on while a file is open here: the log is read
// while it is written, and a file is replaced while another has it open.
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Closes a handle however its scope ends.
class THandle {
public:
    explicit THandle(HANDLE handle) : Handle_(handle) {}
    ~THandle()
    {
        if (IsOpen())
            CloseHandle(Handle_);
    }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;

    bool IsOpen() const { return Handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return Handle_; }
    HANDLE Release() { return std::exchange(Handle_, INVALID_HANDLE_VALUE); }

private:
    HANDLE Handle_;
};

HANDLE OpenPath(const std::string& path, DWORD access, DWORD disposition, DWORD flags = FILE_ATTRIBUTE_NORMAL)
{
    return CreateFileW(WideFromUtf8(path).c_str(), access, ShareAll, nullptr, disposition, flags, nullptr);
}

bool IsMissing(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Writes all of `bytes` where `at` says (the end of the file with both offsets at all ones).
TFileError WriteAll(HANDLE file, std::string_view bytes, size_t& written, OVERLAPPED* at)
{
    written = 0;
    while (written < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - written, 1 << 20));
        DWORD n = 0;
        if (!WriteFile(file, bytes.data() + written, chunk, &n, at))
            return Failed("WriteFile");
        if (n == 0)
            return {"WriteFile", std::make_error_code(std::errc::io_error)};
        written += n;
    }
    return {};
}

// Reads to the end, failing once more than `maxBytes` have come.
TFileError ReadAll(HANDLE file, uint64_t maxBytes, std::string& bytes, bool& tooLarge)
{
    char buffer[16384];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr))
            return Failed("ReadFile");
        if (n == 0)
            return {};
        bytes.append(buffer, n);
        if (bytes.size() > maxBytes) {
            tooLarge = true;
            return {};
        }
    }
}

// A new file of a unique name beside `beside` ("<beside>.XXXXXX"), open for writing.
TFileError CreateTemporary(const std::string& beside, std::string& name, HANDLE& file)
{
    static std::atomic<uint32_t> counter{0};
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint64_t seed = GetTickCount64() * 2654435761u ^ GetCurrentProcessId() * 40503u ^ counter.fetch_add(1) * 97u;
        name = beside + '.';
        for (int i = 0; i < 6; ++i, seed /= 62)
            name += letters[seed % 62];
        file = CreateFileW(WideFromUtf8(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
        if (file != INVALID_HANDLE_VALUE)
            return {};
        if (GetLastError() != ERROR_FILE_EXISTS)
            return Failed("CreateFileW");
    }
    return Failed("CreateFileW", ERROR_FILE_EXISTS);
}

// Another program (an antivirus, an indexer, a backup) holds the file for a moment.
bool IsHeldByAnother(DWORD error)
{
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION
           || error == ERROR_UNABLE_TO_REMOVE_REPLACED || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT;
}

// Puts `temporary` in the place of `path`. An existing file is replaced by ReplaceFileW, which
// keeps its access rights and attributes; a file held by another is tried again for a while.
TFileError PutInPlace(const std::string& temporary, const std::string& path)
{
    const std::wstring from = WideFromUtf8(temporary);
    const std::wstring to = WideFromUtf8(path);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        if (ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
            return {};
        DWORD error = GetLastError();
        const char* call = "ReplaceFileW";
        if (IsMissing(error)) {
            call = "MoveFileExW";
            if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
                return {};
            error = GetLastError();
        }
        if (!IsHeldByAnother(error) || std::chrono::steady_clock::now() >= deadline)
            return Failed(call, error);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Fails with permission_denied when the existing file `path` may not be written: the replace
// needs only the folder's rights, and would otherwise go through. Held by another is no refusal.
TFileError CheckWritable(const std::string& path)
{
    const DWORD attributes = GetFileAttributesW(WideFromUtf8(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
        return Failed("GetFileAttributesW", ERROR_ACCESS_DENIED);
    const THandle file(OpenPath(path, GENERIC_WRITE, OPEN_EXISTING));
    const DWORD error = file.IsOpen() ? ERROR_SUCCESS : GetLastError();
    if (error == ERROR_ACCESS_DENIED)
        return Failed("CreateFileW", error);
    return {};
}

TFileError IdentityOfHandle(HANDLE file, TFileIdentity& identity)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info))
        return Failed("GetFileInformationByHandle");
    identity = {info.dwVolumeSerialNumber, (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
    return {};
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

TPlatformFile::TPlatformFile(TPlatformFile&& other) noexcept : Native_(std::exchange(other.Native_, Closed))
{
}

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

std::string PlatformFile::FolderOf(const std::string& path)
{
    const size_t separator = path.find_last_of("/\\");
    if (separator == std::string::npos)
        return ".";
    // The root of a drive ("C:\") or of the current one ("\") keeps its separator.
    const bool root = separator == 0 || (separator == 2 && path[1] == ':');
    return path.substr(0, root ? separator + 1 : separator);
}

TFileBytes PlatformFile::ReadRegularFile(const std::string& path, uint64_t maxBytes)
{
    // Backup semantics let a folder be opened, to be told apart.
    const THandle file(OpenPath(path, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
    if (!file.IsOpen()) {
        const DWORD error = GetLastError();
        if (IsMissing(error))
            return {TFileBytes::TStatus::Missing, "", {}};
        return {TFileBytes::TStatus::Failed, "", Failed("CreateFileW", error)};
    }
    // A device ("NUL", "COM1") or a pipe tells no file information.
    if (GetFileType(file.Get()) != FILE_TYPE_DISK)
        return {TFileBytes::TStatus::NotRegular, "", {}};
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.Get(), &info))
        return {TFileBytes::TStatus::Failed, "", Failed("GetFileInformationByHandle")};
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return {TFileBytes::TStatus::Folder, "", {}};
    if (((uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow) > maxBytes)
        return {TFileBytes::TStatus::TooLarge, "", {}};
    TFileBytes read;
    bool tooLarge = false;
    if (const TFileError error = ReadAll(file.Get(), maxBytes, read.Bytes, tooLarge))
        return {TFileBytes::TStatus::Failed, "", error};
    if (tooLarge)
        return {TFileBytes::TStatus::TooLarge, "", {}};
    return read;
}

TFileError PlatformFile::ReplaceFile(const std::string& path, std::string_view content)
{
    if (const TFileError error = CheckWritable(path))
        return error;
    std::string temporary;
    HANDLE created = INVALID_HANDLE_VALUE;
    if (const TFileError error = CreateTemporary(path, temporary, created))
        return error;
    THandle file(created);
    size_t written = 0;
    TFileError error = WriteAll(file.Get(), content, written, nullptr);
    // Flushed before the rename, so that a crash leaves the old file or the new one whole.
    if (!error && !FlushFileBuffers(file.Get()))
        error = Failed("FlushFileBuffers");
    CloseHandle(file.Release());
    if (!error)
        error = PutInPlace(temporary, path);
    if (error)
        DeleteFileW(WideFromUtf8(temporary).c_str());
    return error;
}

TFileError PlatformFile::MakeTemporaryFile(const std::string& beside, std::string& name)
{
    HANDLE created = INVALID_HANDLE_VALUE;
    const TFileError error = CreateTemporary(beside, name, created);
    if (!error)
        CloseHandle(created);
    return error;
}

TFileError PlatformFile::LinkWithoutReplacing(const std::string& from, const std::string& to)
{
    if (CreateHardLinkW(WideFromUtf8(to).c_str(), WideFromUtf8(from).c_str(), nullptr))
        return {};
    return Failed("CreateHardLinkW");
}

TFileError PlatformFile::SyncFolder(const std::string&)
{
    // NTFS journals the names in a folder itself; Windows has no call to flush a folder.
    return {};
}

TFileError PlatformFile::IdentityOf(const std::string& path, TFileIdentity& identity)
{
    const THandle file(OpenPath(path, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
    if (!file.IsOpen())
        return Failed("CreateFileW");
    return IdentityOfHandle(file.Get(), identity);
}
