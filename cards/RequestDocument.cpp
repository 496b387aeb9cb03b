#include "cards/RequestDocument.h"

#include <algorithm>

#include "base/IniFile.h"
#include "cards/RequestError.h"

namespace {

// Whether `code` is a character XML 1.0 documents may hold.
bool XmlCharacter(uint64_t code)
{
    return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF)
           || (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

// The character a reference "&#...;" at the start of `text` stands for; nullopt when it is none
// (the reader then leaves the text as it is).
std::optional<uint64_t> ReferencedCode(std::string_view text)
{
    size_t pos = 2;
    const bool hex = pos < text.size() && text[pos] == 'x';
    pos += hex ? 1 : 0;
    const size_t first = pos;
    uint64_t code = 0;
    for (; pos < text.size() && text[pos] != ';'; ++pos) {
        const char c = text[pos];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        code = std::min<uint64_t>(code * (hex ? 16 : 10) + static_cast<uint64_t>(digit), 0x110000);
    }
    if (pos == first || pos == text.size())
        return std::nullopt;
    return code;
}

// Whether `pos` lies inside a comment, a CDATA section or a processing instruction, which hold no
// references: the last opening of one before `pos` is not closed before it.
bool InsideSection(std::string_view text, size_t pos)
{
    for (const auto& [open, close] : {std::pair{"<![CDATA[", "]]>"}, std::pair{"<!--", "-->"}, std::pair{"<?", "?>"}}) {
        const size_t opened = text.rfind(open, pos);
        if (opened != std::string_view::npos && text.find(close, opened) > pos)
            return true;
    }
    return false;
}

// A reference to a character XML 1.0 cannot hold makes the document ill-formed; the reader would
// decode "&#0;" into an end of text and hand on a cut value.
bool HoldsForbiddenReference(std::string_view text)
{
    for (size_t pos = text.find("&#"); pos != std::string_view::npos; pos = text.find("&#", pos + 1)) {
        const std::optional<uint64_t> code = ReferencedCode(text.substr(pos));
        if (code && !XmlCharacter(*code) && !InsideSection(text, pos))
            return true;
    }
    return false;
}

} // namespace

namespace RequestDocument {

pugi::xml_node Parse(pugi::xml_document& document, std::string_view text)
{
    // The default flags keep no DOCTYPE node and never expand its entities; the text is decoded
    // already, so an encoding named in a declaration is not followed.
    const pugi::xml_parse_result result =
        document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    if (result.status == pugi::status_no_document_element)
        throw TRequestError("request has no root element");
    if (!result)
        throw TRequestError(std::string("request is not well-formed XML: ") + result.description()
                            + " at offset " + std::to_string(result.offset));
    if (HoldsForbiddenReference(text))
        throw TRequestError("request is not well-formed XML: a character reference to a character XML cannot hold");
    return document.document_element();
}

std::string RequestType(const pugi::xml_node& root)
{
    return std::string(TrimBlanks(root.attribute("type").value()));
}

std::string ChildText(const pugi::xml_node& parent, size_t position)
{
    std::optional<std::string> text = FindChildText(parent, position);
    if (!text)
        throw TRequestError("request has no field at position " + std::to_string(position));
    return std::move(*text);
}

std::optional<std::string> FindChildText(const pugi::xml_node& parent, size_t position)
{
    size_t index = 0;
    for (const pugi::xml_node& child : parent.children()) {
        if (index++ != position)
            continue;
        if (child.type() != pugi::node_element)
            return child.value();
        std::string text;
        for (const pugi::xml_node& part : child.children())
            if (part.type() == pugi::node_pcdata || part.type() == pugi::node_cdata)
                text += part.value();
        return text;
    }
    return std::nullopt;
}

std::optional<int32_t> WholeNumber(std::string_view text)
{
    return ParseIniInteger(TrimBlanks(text));
}

std::string_view TrimBlanks(std::string_view text)
{
    const auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace RequestDocument
