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

/// The file `name` names: as it stands when absolute, else taken from the folder of the file
/// `beside`; in UTF-8, with '/' between the folders on every system.
inline std::string FileBeside(std::string_view beside, std::string_view name)
{
    const std::filesystem::path path = Utf8Path(name);
    if (path.is_absolute())
        return std::string(name);
    const std::u8string text = (Utf8Path(beside).parent_path() / path).generic_u8string();
    return std::string(text.begin(), text.end());
}
