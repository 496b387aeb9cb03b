#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// One record of a FIAS link, as text between STX and ETX: a two-character record type, '|', then
/// fields, each a two-character field id, its value and '|' ("KR|RN206|G#16400|").
struct TFiasRecord {
    std::string Type;
    /// In the order received or added; an id may repeat.
    std::vector<std::pair<std::string, std::string>> Fields;

    /// The value of field `id`; of a repeated field the last; nullopt when absent.
    std::optional<std::string> Field(std::string_view id) const;
    /// Adds a field. A value cannot hold the separator or the framing bytes: they become blanks.
    TFiasRecord& Add(std::string id, std::string_view value);
    /// The record's text, without STX and ETX.
    std::string Text() const;

    /// Reads a record's text (decoded already). Fields too short to hold an id, and empty ones,
    /// are skipped; a last field without its '|' counts. Nullopt when the text does not start
    /// with a type of two letters or digits followed by '|' or the end.
    static std::optional<TFiasRecord> Parse(std::string_view text);
};
