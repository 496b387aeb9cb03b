#pragma once

#include <string>
#include <string_view>

/// `text` (UTF-8) as it must stand in an element's text or a double-quoted attribute value so that
/// a reader gets it back unchanged: '&', '<', '>' and '"' as entities; tab, line feed, carriage
/// return and the other C0 controls as character references, since readers fold line ends and
/// blanks in attributes; a byte that starts no well-formed character as U+FFFD.
std::string XmlText(std::string_view text);
