#pragma once

#include <string>
#include <string_view>

/// Conversion between the core's UTF-8 text and the 8-bit code page of files (INI files, the log,
/// the encoder's message file): the locale's character set, UTF-8 when the locale names none.
namespace CodePage {

/// The code page in use, e.g. "UTF-8" or "GBK".
std::string Name();

/// Overrides the code page (e.g. "GBK"); an empty name goes back to the locale's.
void Set(std::string name);

/// UTF-8 to the code page; a character the code page lacks becomes '?'.
std::string FromUtf8(std::string_view utf8);

/// The code page to UTF-8; a byte sequence that is not valid there becomes U+FFFD.
std::string ToUtf8(std::string_view bytes);

/// The same with a code page named by its iconv name ("GBK", "ISO-8859-1"), for a peer that
/// speaks its own.
std::string FromUtf8(std::string_view utf8, const std::string& codePage);
std::string ToUtf8(std::string_view bytes, const std::string& codePage);

/// Whether iconv knows `codePage`, both ways round with UTF-8.
bool Known(const std::string& codePage);

} // namespace CodePage
