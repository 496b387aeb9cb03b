#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// Ends the run with a message when an invariant fails; libFuzzer keeps the input as a crash.
void Require(bool ok, std::string_view what, std::string_view detail = {});

/// The length of the longest prefix of `text` made of whole well-formed UTF-8 characters
/// (Unicode's table of well-formed byte sequences) of at most `maxBytes` bytes each.
size_t WellFormedUtf8Prefix(std::string_view text, size_t maxBytes = 4);

inline bool IsWellFormedUtf8(std::string_view text, size_t maxBytes = 4)
{
    return WellFormedUtf8Prefix(text, maxBytes) == text.size();
}

/// Bytes shown as C escapes, short enough for a crash message.
std::string Printable(std::string_view bytes);
