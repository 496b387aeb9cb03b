#pragma once

#include <string>

#include "base/PlatformFile.h"

/// The name (without its folder) of the file `file` has open, as the system tells it.
std::string OpenFileName(const TPlatformFile& file);
