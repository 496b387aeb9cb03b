#pragma once

#include <functional>
#include <string>

#include "app/CommandLine.h"

/// The commands of the platform's service manager: on Windows --service, --stop,
/// --install-service and --uninstall-service; none on Linux, where systemd runs the headless
/// lockgate and stops it with SIGTERM.
namespace ServiceCommands {

/// Whether this build has them: the command line takes them, and --help names them, only then.
bool Available();
/// Does what `options` asks of the folder `dataDir` (with a trailing separator): one of these
/// commands, or `serve` (the rest of the start-up, which returns the exit status), under the
/// service manager for --service. Returns the exit status.
int Run(const TCommandLine& options, const std::string& dataDir, const std::function<int()>& serve);

} // namespace ServiceCommands
