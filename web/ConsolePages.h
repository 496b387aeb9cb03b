#pragma once

#include <span>
#include <string>
#include <string_view>

/// What the start line and every page say when passwords would cross the network unencrypted.
extern const char* const ClearTextWarning;

/// The type the pages are served with.
inline constexpr const char* HtmlType = "text/html; charset=utf-8";

/// One of the console's pages behind the login: its name (also that of its file under web/pages/,
/// without ".html"), where it is served and its title.
struct TConsolePage {
    std::string_view Name;
    std::string_view Path;
    std::string_view Title;
};

/// The pages behind the login, in the order of the navigation bar.
extern const std::span<const TConsolePage> ConsolePages;

/// The login form, with `message` (a wrong password, too many tries) above it.
std::string LoginPage(const std::string& message, bool passwordsInClear);
/// `page` in the frame the pages behind the login share; the script fills it from the API.
std::string AppPage(const TConsolePage& page, bool passwordsInClear);
