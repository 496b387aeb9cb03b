#pragma once

#include <string>

/// The service `lockgate` in the service control manager, and its event-log source.
namespace ServiceInstall {

/// Registers the service that runs `commandLine` (the program's own path and --service with its
/// folder) as LocalService, started with the system and restarted 5 s after a failure, 3 times a
/// day; and the event-log source `lockgate` with the program's message table. Returns what went
/// wrong, empty when all is done.
std::string Install(const std::wstring& commandLine, const std::wstring& programPath);
/// Stops the service (within the wait its stop promises), removes it and the event-log source.
/// Returns what went wrong, empty when all is done.
std::string Uninstall();

} // namespace ServiceInstall
