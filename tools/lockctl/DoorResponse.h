#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// A response document read back: its element fields in order ("ResultCode", "ResultMessage",
/// "CardNo", ...), whatever the interface kind put in.
struct TDoorResponse {
    std::vector<std::pair<std::string, std::string>> Fields;

    /// The text of the named field; empty when absent.
    std::string Field(const std::string& name) const;
    /// "Name:  value" lines, one per field with text.
    std::string ToText() const;
};

/// Reads the response text (the bytes before the 0x00 end mark); nullopt when it is no XML
/// document with a root element.
std::optional<TDoorResponse> ParseDoorResponse(std::string_view text);
