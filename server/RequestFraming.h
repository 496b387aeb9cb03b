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

/// Decodes request bytes as UTF-8, characters beyond U+FFFF included (a guest name may hold one).
/// A cut-off or malformed sequence (bad or stray continuation byte, an overlong form, a surrogate,
/// a value past U+10FFFF) makes the whole request the empty text.
std::string DecodeRequest(std::string_view bytes);
