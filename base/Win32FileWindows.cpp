#include "base/Win32File.h"

#include <algorithm>

#include "base/WideText.h"

namespace Win32File {

// What the failed call `call` left as the thread's last error: as the std::errc it means where
// there is one, so that it compares, and reads in messages, as on POSIX. The codes the callers
// compare that the library maps to none get theirs here.
TFileError Failed(const char* call, DWORD error)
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

HANDLE OpenPath(const std::string& path, DWORD access, DWORD disposition, DWORD flags)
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

TFileError IdentityOfHandle(HANDLE file, TFileIdentity& identity)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info))
        return Failed("GetFileInformationByHandle");
    identity = {info.dwVolumeSerialNumber, (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
    return {};
}

void THandle::Close()
{
    if (IsOpen())
        CloseHandle(Release());
}

} // namespace Win32File
