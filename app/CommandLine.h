#pragma once

#include <optional>
#include <string>
#include <vector>

#include "server/InterfaceKind.h"

/// What lockgate was asked to do on its command line.
struct TCommandLine {
    bool Headless = false;
    bool CreateDb = false;
    bool Help = false;
    bool Version = false;
    std::optional<std::string> Dir;
    TInterfaceKind Kind = TInterfaceKind::Doorlock;
};

/// Parses the arguments after the program name. Throws std::invalid_argument with a message
/// naming the offending argument.
TCommandLine ParseCommandLine(const std::vector<std::string>& args);

/// The --help text; a build without the window says that it always runs headless.
std::string UsageText(bool withWindow);
