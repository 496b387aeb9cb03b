#pragma once

#include <string>
#include <string_view>

#include "host/InterfaceKind.h"

/// The text that says a setting cannot be used and nothing listens: it names the file, the section,
/// the key and why.
std::string BadSetting(const std::string& file, std::string_view section, std::string_view key,
                       const std::string& why);

/// Why the settings cannot be trusted for serving `kind`, so that nothing may listen: Option.ini
/// or Setup.ini there but unreadable (whatever they hold would be replaced by defaults that let
/// everyone in), the [Fias] section unreadable for a kind that drives the encoder, the [Web]
/// section unreadable, or the kind's port in [SysOption] present but not a port. "" when they can.
std::string SettingsProblem(const std::string& optionFile, const std::string& setupFile,
                            const TInterfaceKindInfo& kind);
