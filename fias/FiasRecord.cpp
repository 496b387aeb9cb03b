#include "fias/FiasRecord.h"

namespace {

constexpr char Separator = '|';

bool TypeCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

} // namespace

std::optional<std::string> TFiasRecord::Field(std::string_view id) const
{
    for (auto field = Fields.rbegin(); field != Fields.rend(); ++field)
        if (field->first == id)
            return field->second;
    return std::nullopt;
}

TFiasRecord& TFiasRecord::Add(std::string id, std::string_view value)
{
    std::string clean(value);
    for (char& c : clean)
        if (c == Separator || c == '\x02' || c == '\x03')
            c = ' ';
    Fields.emplace_back(std::move(id), std::move(clean));
    return *this;
}

std::string TFiasRecord::Text() const
{
    std::string text = Type + Separator;
    for (const auto& [id, value] : Fields)
        text += id + value + Separator;
    return text;
}

std::optional<TFiasRecord> TFiasRecord::Parse(std::string_view text)
{
    if (text.size() < 2 || !TypeCharacter(text[0]) || !TypeCharacter(text[1])
        || (text.size() > 2 && text[2] != Separator))
        return std::nullopt;
    TFiasRecord record;
    record.Type = std::string(text.substr(0, 2));
    for (size_t start = 3; start < text.size();) {
        const size_t end = std::min(text.find(Separator, start), text.size());
        const std::string_view field = text.substr(start, end - start);
        if (field.size() >= 2)
            record.Fields.emplace_back(std::string(field.substr(0, 2)), std::string(field.substr(2)));
        start = end + 1;
    }
    return record;
}
