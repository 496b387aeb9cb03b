#include "base/PlatformFile.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "base/WideText.h"
#include "base/Win32File.h"

using namespace Win32File;

namespace {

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

bool Exists(const std::string& path)
{
    return GetFileAttributesW(WideFromUtf8(path).c_str()) != INVALID_FILE_ATTRIBUTES;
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

} // namespace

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
    const bool existed = Exists(path);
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
    // A replace that failed half way (ERROR_UNABLE_TO_MOVE_REPLACEMENT) has removed the old file:
    // the temporary one is then all there is of it, and stays.
    if (error && (Exists(path) || !existed))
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
