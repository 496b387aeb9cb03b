#pragma once

#include <string>
#include <string_view>

/// What the start line and every page say when passwords would cross the network unencrypted.
extern const char* const ClearTextWarning;

/// The login form, with `message` (a wrong password, too many tries) above it.
std::string LoginPage(const std::string& message, bool passwordsInClear);
/// The shell of one of the console's pages ("status", "test", "settings", "log"); the script
/// fills it from the API.
std::string AppPage(std::string_view page, bool passwordsInClear);

/// The script and the style sheet every page loads: served from the program, nothing from outside.
extern const std::string_view ScriptText;
extern const std::string_view StyleText;
