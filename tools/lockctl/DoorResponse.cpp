#include "tools/lockctl/DoorResponse.h"

#include <algorithm>

#include <pugixml.hpp>

std::string TDoorResponse::Field(const std::string& name) const
{
    for (const auto& [fieldName, value] : Fields)
        if (fieldName == name)
            return value;
    return {};
}

std::string TDoorResponse::ToText() const
{
    size_t width = 0;
    for (const auto& field : Fields)
        width = std::max(width, field.first.size());
    std::string text;
    for (const auto& [name, value] : Fields) {
        if (value.empty())
            continue; // RequestID, which nobody fills
        text += name + ":" + std::string(width - name.size() + 1, ' ') + value + "\n";
    }
    return text;
}

std::optional<TDoorResponse> ParseDoorResponse(std::string_view text)
{
    pugi::xml_document document;
    if (!document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8))
        return std::nullopt;
    const pugi::xml_node root = document.document_element();
    if (!root)
        return std::nullopt;
    TDoorResponse response;
    for (const pugi::xml_node& child : root.children())
        if (child.type() == pugi::node_element)
            response.Fields.emplace_back(child.name(), child.text().get());
    return response;
}
