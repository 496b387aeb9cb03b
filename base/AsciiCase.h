#pragma once

#include <string_view>

/// Whether `a` and `b` are the same text but for the case of ASCII letters; every other byte
/// (those of UTF-8 or a code page's characters) only equals itself. For names and keywords.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);
