#pragma once

#include <span>
#include <string_view>

/// A file of web/pages/ as it was when the program was built.
struct TPageFile {
    std::string_view Name;
    std::string_view Bytes;
};

/// Every file of web/pages/ the program serves, built in by web/EmbedPages.cmake.
extern const std::span<const TPageFile> PageFiles;

/// The bytes of the file of web/pages/ called `name`. Throws std::out_of_range when the build left
/// it out.
std::string_view PageFile(std::string_view name);
