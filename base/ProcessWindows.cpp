#include "base/Process.h"

#include <utility>

#include <windows.h>

#include "base/WideText.h"

std::thread Process::StartThreadWithoutStopSignals(std::function<void()> body)
{
    // A stop reaches Windows programs as a console event or a service control, each on a thread
    // of its own: no thread has signals to refuse.
    return std::thread(std::move(body));
}

void Process::RaiseOpenFileLimit()
{
}

std::optional<size_t> Process::OpenFileLimit()
{
    // Handles and sockets are bounded only by memory (the C runtime's _setmaxstdio counts its own
    // FILE streams, which the program does not use): no limit to tell.
    return std::nullopt;
}

std::optional<std::string> Process::ExecutablePath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return std::nullopt;
        if (length < path.size()) {
            path.resize(length);
            return Utf8FromWide(path);
        }
        // Cut off: a longer path than the buffer holds.
        path.resize(path.size() * 2);
    }
}
