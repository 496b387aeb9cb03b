#pragma once

#include <string>

/// UTF-8 inside the program, UTF-16 at the Win32 calls.
std::wstring Wide(const std::string& text);
std::string Narrow(const std::wstring& text);
/// The system's message for the error code (GetLastError()), in UTF-8, with the number.
std::string SystemMessage(unsigned long error);
