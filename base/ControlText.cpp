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

std::string ContinuationLines(std::string_view text)
{
    std::string out = "\r\n\t";
    out.reserve(text.size() + 16);
    for (size_t start = 0;;) {
        const size_t end = text.find_first_of("\r\n", start);
        out += EscapeControls(text.substr(start, end - start), TLineBreaks::Keep);
        if (end == std::string_view::npos)
            return out;
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        out += "\r\n\t";
    }
}
