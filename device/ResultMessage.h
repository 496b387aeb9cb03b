#pragma once

#include <cstdint>
#include <string>

/// The message-file key of an encoder result code: 1 "rlOK", -1..-17 their own keys, any other
/// code "rlUnKnown".
const char* ResultMessageKey(int16_t code);

/// The text of an encoder result code from `dir` + "Db/EncodeMsg.ini", section "2052" (`dir` ends
/// with a separator). The file is read anew each time, so an edited file counts at once; a missing
/// file, section or key gives the empty text.
std::string ReadResultMessage(const std::string& dir, int16_t code);
