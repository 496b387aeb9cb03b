#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// The core's paths are UTF-8 text; std::filesystem takes and gives narrow text in the ANSI code
// page on Windows. These convert, the same on every system.

/// The path the UTF-8 text `utf8` names.
inline std::filesystem::path Utf8Path(std::string_view utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

/// `path` as UTF-8 text.
inline std::string Utf8Text(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}
