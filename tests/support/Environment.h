#pragma once

#include <string>

/// The process's environment, as the programs and libraries a test starts or loads read it.
void SetEnvironment(const std::string& name, const std::string& value);
/// Sets it only when it is not set yet.
void SetEnvironmentDefault(const std::string& name, const std::string& value);
void UnsetEnvironment(const std::string& name);

/// The code page the programs a test starts write their 8-bit files in: the locale's here, and on
/// Windows the system's ANSI code page (the tests' own is UTF-8, as on Linux).
std::string ProgramsCodePage();
