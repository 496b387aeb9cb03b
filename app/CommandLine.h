#pragma once

#include <optional>
#include <string>
#include <vector>

#include "server/InterfaceKind.h"

/// The service manager's commands, which only the Windows build has.
enum class TServiceCommand {
    None,
    Service,   ///< --service: run under the service control manager
    Stop,      ///< --stop: ask the lockgate serving the folder to stop
    Install,   ///< --install-service
    Uninstall, ///< --uninstall-service
};

/// What lockgate was asked to do on its command line.
struct TCommandLine {
    bool Headless = false;
    bool CreateDb = false;
    bool Help = false;
    bool Version = false;
    /// --hash-secret: print the hash of the secret read from standard input.
    bool HashSecret = false;
    std::optional<std::string> Dir;
    TInterfaceKind Kind = TInterfaceKind::Doorlock;
    /// Whether --kind was given (the service's command line repeats it).
    bool KindGiven = false;
    TServiceCommand Service = TServiceCommand::None;
};

/// Parses the arguments after the program name; the service manager's commands only
/// `withService`. Throws std::invalid_argument with a message naming the offending argument.
TCommandLine ParseCommandLine(const std::vector<std::string>& args, bool withService = false);

/// The --help text; a build without the window says that it always runs headless, one with the
/// service manager's commands names them.
std::string UsageText(bool withWindow, bool withService = false);
