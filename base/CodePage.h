#pragma once

#include <optional>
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

/// Whether `codePage` names UTF-8 ("UTF-8", "utf8").
bool IsUtf8(const std::string& codePage);

// The system's half (iconv and the locale here, in CodePagePosix.cpp).

/// Whether the system converts between `codePage` and UTF-8, both ways round.
bool Known(const std::string& codePage);

/// The locale's character set; "UTF-8" when it names none or plain ASCII (the C locale).
std::string LocaleName();

/// `input` converted from code page `from` to code page `to`, each character that `from` does not
/// hold or `to` lacks replaced by `replacement`; none when the system knows one of them not.
std::optional<std::string> Convert(std::string_view input, const std::string& from, const std::string& to,
                                   std::string_view replacement);

} // namespace CodePage
