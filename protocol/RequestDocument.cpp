#include "protocol/RequestDocument.h"

#include "base/IniFile.h"
#include "protocol/RequestError.h"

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
