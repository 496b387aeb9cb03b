#pragma once

#include <string>

/// The folder of the running executable, with a trailing separator.
std::string ProgramDir();

/// `dir` with a trailing separator.
std::string WithTrailingSeparator(std::string dir);

/// The file named by environment variable `variable`, or `relative` in the program's folder when
/// the variable is unset or empty.
std::string FileFromEnvironmentOrProgramDir(const char* variable, const std::string& relative);
