#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

/// The largest request, in bytes before its terminating 0x00.
constexpr size_t MaxRequestBytes = 16384;

enum class TFrameStatus { NeedMore, Complete, TooLong };

/// Where the request ends in the bytes received so far: Complete sets `length` to the bytes before
/// the first 0x00; TooLong when more than MaxRequestBytes came without one.
TFrameStatus FindRequestEnd(std::string_view received, size_t& length);

/// Decodes request bytes as UTF-8 limited to one- to three-byte sequences. A cut-off or malformed
/// sequence (bad continuation byte, stray continuation byte, a lead byte of 0xF0 or above, an
/// overlong form or a surrogate) makes the whole request the empty text.
std::string DecodeRequest(std::string_view bytes);
