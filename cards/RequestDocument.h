#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <pugixml.hpp>

/// Reading a request document: the parts every request kind shares.
namespace RequestDocument {

/// Parses the request text (already UTF-8) into `document` and returns its root element, the
/// first element at the top level. Throws TRequestError when the text is not well-formed XML or
/// has no element. DTD entities are never expanded.
pugi::xml_node Parse(pugi::xml_document& document, std::string_view text);

/// The root's "type" attribute without leading and trailing blanks and control characters; empty
/// when absent.
std::string RequestType(const pugi::xml_node& root);

/// The text of `parent`'s child node at the 0-based `position`: an element's own text (its text
/// and CDATA children joined, entities resolved), a text node's value. Throws TRequestError when
/// there is no child at that position.
std::string ChildText(const pugi::xml_node& parent, size_t position);

/// The same text, or nullopt when there is no child at that position.
std::optional<std::string> FindChildText(const pugi::xml_node& parent, size_t position);

/// `text` as a whole number: blanks around it ignored, decimal with an optional sign, or
/// hexadecimal after "0x" or "$", as every integer of the system is read; nullopt otherwise.
std::optional<int32_t> WholeNumber(std::string_view text);

/// `text` without leading and trailing bytes up to and including the blank.
std::string_view TrimBlanks(std::string_view text);

} // namespace RequestDocument
