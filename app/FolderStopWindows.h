#pragma once

#include <string>

#include <windows.h>

/// How `lockgate --stop` reaches the lockgate serving a folder, in any session: an event it sets,
/// and a mutex the running one holds until it ends. Both are named after the folder's absolute,
/// case-folded path, in the global namespace when this process may make names there (a service,
/// an administrator), else in the session's own.
namespace FolderStop {

/// How long `lockgate --stop` waits for the lockgate to end: its listener waits 5 s for the
/// request being handled, its start-up may still be under way.
constexpr DWORD StopBoundMs = 20000;

/// Claims `dataDir` for this process: returns the event that asks it to stop, or nullptr with
/// `why` set when another lockgate serves that folder or the names cannot be made. The handles
/// stay open until the process ends.
HANDLE Claim(const std::string& dataDir, std::string& why);
/// Asks the lockgate serving `dataDir` to stop and waits, within StopBoundMs, until it has
/// ended. Returns 0 when it has, 1 with `message` set when none serves that folder or it did not
/// end in time.
int Ask(const std::string& dataDir, std::string& message);

} // namespace FolderStop
