#pragma once

#include <istream>
#include <string>

/// The hash that [RoomKeys] Secret keeps of the secret on the first line of `input` (a CR before
/// its end dropped, the ends trimmed). Throws std::runtime_error when the line is empty or cannot
/// be hashed.
std::string SecretHashOf(std::istream& input);
