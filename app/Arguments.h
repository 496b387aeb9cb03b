#pragma once

#include <string>
#include <vector>

/// The program's arguments after its name, in UTF-8 (on Windows from the wide command line: the
/// narrow argv is in the ANSI code page, which loses what it cannot show).
std::vector<std::string> ProgramArguments(int argc, char* argv[]);
/// Has the console show the program's output as what it is, UTF-8 (on Windows; a Linux terminal
/// takes it as the locale says).
void UseUtf8Console();
