#pragma once

#include <string>
#include <string_view>

/// `text` (UTF-8) as it must stand in an element's text or a double-quoted attribute value so that
/// a reader gets it back unchanged: '&', '<', '>' and '"' as entities; tab, line feed and carriage
/// return as character references, since readers fold line ends and blanks in attributes. What XML
/// 1.0 cannot carry at all becomes U+FFFD, so the document stays well-formed: the other C0
/// controls, U+FFFE, U+FFFF, and a byte that starts no well-formed character.
std::string XmlText(std::string_view text);
