// What the state file asks of the system: StateSystemPosix.cpp here, StateSystemWindows.cpp there.
#pragma once

#include <string>

namespace hotellock {

// A real state file is a few hundred bytes; anything this big is not ours.
constexpr size_t kMaxStateSize = 64 * 1024;

// The folder of the running program (not of this library); "." when the system does not tell.
std::string programDir();

// The environment variable's value; empty when it is unset.
std::string environmentValue(const char* name);

// The whole file, of at most kMaxStateSize bytes, as one version of it; false when it cannot be
// read or is too big.
bool readSmallFile(const std::string& path, std::string& out);

// Replaces the file with one holding `text` (a temporary file beside it, then a rename), so that a
// reader sees the old version or the new one; false when it could not.
bool replaceFile(const std::string& path, const std::string& text);

} // namespace hotellock
