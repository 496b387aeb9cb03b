#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>

void Require(bool ok, std::string_view what, std::string_view detail)
{
    if (ok)
        return;
    std::fprintf(stderr, "\n*** invariant broken: %.*s\n", static_cast<int>(what.size()), what.data());
    if (!detail.empty())
        std::fprintf(stderr, "    %.*s\n", static_cast<int>(detail.size()), detail.data());
    std::abort();
}

namespace {

struct ByteRange {
    unsigned char Low;
    unsigned char High;
};

// The well-formed sequence that starts with `lead`: how many bytes, and the range of the second
// byte (the others are always 80..BF). Zero bytes for a byte that starts none.
struct Sequence {
    size_t Bytes;
    ByteRange Second;
};

Sequence SequenceFor(unsigned char lead)
{
    if (lead <= 0x7F)
        return {1, {}};
    if (lead >= 0xC2 && lead <= 0xDF)
        return {2, {0x80, 0xBF}};
    if (lead == 0xE0)
        return {3, {0xA0, 0xBF}};
    if (lead == 0xED)
        return {3, {0x80, 0x9F}};
    if (lead >= 0xE1 && lead <= 0xEF)
        return {3, {0x80, 0xBF}};
    if (lead == 0xF0)
        return {4, {0x90, 0xBF}};
    if (lead >= 0xF1 && lead <= 0xF3)
        return {4, {0x80, 0xBF}};
    if (lead == 0xF4)
        return {4, {0x80, 0x8F}};
    return {0, {}};
}

bool InRange(unsigned char c, ByteRange range)
{
    return c >= range.Low && c <= range.High;
}

} // namespace

size_t WellFormedUtf8Prefix(std::string_view text, size_t maxBytes)
{
    size_t pos = 0;
    while (pos < text.size()) {
        const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + pos;
        const Sequence s = SequenceFor(p[0]);
        if (s.Bytes == 0 || s.Bytes > maxBytes || pos + s.Bytes > text.size())
            return pos;
        if (s.Bytes > 1 && !InRange(p[1], s.Second))
            return pos;
        for (size_t k = 2; k < s.Bytes; ++k)
            if (!InRange(p[k], {0x80, 0xBF}))
                return pos;
        pos += s.Bytes;
    }
    return pos;
}

std::string Printable(std::string_view bytes)
{
    constexpr size_t Shown = 200;
    std::string out;
    for (const char c : bytes.substr(0, Shown)) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F && c != '\\') {
            out += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", u);
            out += escaped;
        }
    }
    if (bytes.size() > Shown)
        out += "... (" + std::to_string(bytes.size()) + " bytes)";
    return out;
}
