#pragma once

#include <string>
#include <vector>

/// The program's arguments after its name, in UTF-8 (on Windows from the wide command line: the
/// narrow argv is in the ANSI code page, which loses what it cannot show).
std::vector<std::string> ProgramArguments(int argc, char* argv[]);
