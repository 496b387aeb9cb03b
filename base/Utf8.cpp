#include "base/Utf8.h"

#include <cstdint>

size_t Utf8CharacterLength(std::string_view bytes)
{
    if (bytes.empty())
        return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    if (p[0] < 0x80)
        return 1;
    const size_t length = p[0] >= 0xC2 && p[0] <= 0xDF   ? 2
                          : p[0] >= 0xE0 && p[0] <= 0xEF ? 3
                          : p[0] >= 0xF0 && p[0] <= 0xF4 ? 4
                                                         : 0;
    if (length == 0 || bytes.size() < length)
        return 0;
    uint32_t code = p[0] & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (p[i] & 0x3F);
    }
    // Overlong forms would smuggle characters such as '<' past a byte check; surrogates and values
    // past U+10FFFF are no characters.
    static constexpr uint32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
    return code >= Least[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF) ? length : 0;
}

size_t Utf8SequenceLength(unsigned char lead)
{
    if (lead >= 0xF0 && lead <= 0xF7)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}
