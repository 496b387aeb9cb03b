#include "app/SystemMessageWindows.h"

#include <windows.h>

#include "base/WideText.h"

std::string SystemMessage(unsigned long error)
{
    wchar_t* buffer = nullptr;
    const DWORD size =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = size > 0 ? std::wstring(buffer, size) : L"";
    LocalFree(buffer);
    while (!text.empty()
           && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.'))
        text.pop_back();
    return Utf8FromWide(text) + " (" + std::to_string(error) + ")";
}
