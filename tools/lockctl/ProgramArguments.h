#pragma once

#include <filesystem>
#include <string>
#include <vector>

/// The program's arguments after its name, in UTF-8 (on Windows from the wide command line: the
/// narrow argv is in the ANSI code page, which loses what it cannot show, a guest's name too).
std::vector<std::string> ProgramArguments(int argc, char* argv[]);

/// A UTF-8 path (as the arguments give it) as the file system library and the file streams take
/// it, whatever the system's code page.
std::filesystem::path Utf8Path(const std::string& utf8);
