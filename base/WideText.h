#pragma once

#include <string>
#include <string_view>

// The Win32 halves' own helpers: the core's UTF-8 text to the wide text of the W calls and back.

/// `utf8` as UTF-16; a byte sequence that is not UTF-8 becomes U+FFFD.
std::wstring WideFromUtf8(std::string_view utf8);

/// `wide` as UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf8FromWide(std::wstring_view wide);
