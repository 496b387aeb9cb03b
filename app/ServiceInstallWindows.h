#pragma once

#include <string>

/// The service `lockgate` in the service control manager, and its event-log source.
namespace ServiceInstall {

/// Makes the data folder `dataDir` the service's: made when missing, its Option.ini and Client.db
/// copied from the program's `default` folder when it has none (never over one: an upgrade keeps
/// them), readable and writable by the system, administrators and LocalService alone. Registers
/// the service that runs `commandLine` (the program's own path and --service with that folder) as
/// LocalService, started with the system and restarted 5 s after a failure, 3 times a day, or
/// brings a registered one up to that; and the event-log source `lockgate` with the program's
/// message table. Returns what went wrong, empty when all is done.
std::string Install(const std::wstring& commandLine, const std::wstring& programPath, const std::wstring& dataDir);
/// Stops the service (within the wait its stop promises), removes it and the event-log source.
/// Returns what went wrong, empty when all is done.
std::string Uninstall();

} // namespace ServiceInstall
