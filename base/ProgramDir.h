#pragma once

#include <string>

/// The folder of the running executable, with a trailing separator.
std::string ProgramDir();

/// `dir` with a trailing separator.
std::string WithTrailingSeparator(std::string dir);
