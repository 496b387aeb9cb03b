#include "base/ControlText.h"

#include <cstdio>

std::string EscapeControls(std::string_view text, TLineBreaks lineBreaks)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool lineBreak = c == '\r' || c == '\n' || c == '\t';
        char escaped[8];
        if (lineBreak && lineBreaks == TLineBreaks::Keep) {
            out += text[i];
        } else if (lineBreak) {
            out += c == '\r' ? "\\r" : c == '\n' ? "\\n" : "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80
                   && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // U+0080..U+009F: a terminal may take U+009B for the start of a control sequence.
            std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned char>(text[++i]));
            out += escaped;
        } else {
            out += text[i];
        }
    }
    return out;
}
