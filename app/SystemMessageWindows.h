#pragma once

#include <string>

/// The system's message for the error code (GetLastError()), in UTF-8, with the number.
std::string SystemMessage(unsigned long error);
