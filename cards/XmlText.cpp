#include "cards/XmlText.h"

#include "base/Utf8.h"

namespace {

// XML 1.0 has no way to carry these, not even as character references: a reader refuses the
// document.
bool OutsideXml(std::string_view character)
{
    const auto c = static_cast<unsigned char>(character.front());
    if (c < 0x20)
        return c != '\t' && c != '\n' && c != '\r';
    return character == "\xEF\xBF\xBE" || character == "\xEF\xBF\xBF"; // U+FFFE, U+FFFF
}

} // namespace

std::string XmlText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const char c = text.front();
        const size_t length = Utf8CharacterLength(text);
        if (length == 0 || OutsideXml(text.substr(0, length)))
            out += "\xEF\xBF\xBD";
        else if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '"')
            out += "&quot;";
        else if (static_cast<unsigned char>(c) < 0x20)
            out += "&#" + std::to_string(static_cast<unsigned char>(c)) + ';';
        else
            out.append(text.substr(0, length));
        text.remove_prefix(length == 0 ? 1 : length);
    }
    return out;
}
