#include "OpenFileName.h"

#include <windows.h>

std::string OpenFileName(const TPlatformFile& file)
{
    wchar_t path[MAX_PATH * 4];
    const DWORD length = GetFinalPathNameByHandleW(reinterpret_cast<HANDLE>(file.Native()), path, std::size(path), 0);
    if (length == 0 || length >= std::size(path))
        return "";
    std::wstring name(path, length);
    name = name.substr(name.find_last_of(L"\\/") + 1);
    // The tests' names are ASCII.
    return std::string(name.begin(), name.end());
}
