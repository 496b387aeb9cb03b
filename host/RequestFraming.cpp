#include "host/RequestFraming.h"

TFrameStatus FindRequestEnd(std::string_view received, size_t& length)
{
    const size_t end = received.find('\0');
    if (end == std::string_view::npos)
        return received.size() > MaxRequestBytes ? TFrameStatus::TooLong : TFrameStatus::NeedMore;
    if (end > MaxRequestBytes)
        return TFrameStatus::TooLong;
    length = end;
    return TFrameStatus::Complete;
}

std::string DecodeRequest(std::string_view bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    for (size_t i = 0; i < n;) {
        const unsigned char lead = p[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        size_t length;
        unsigned min;
        if (lead >= 0xC0 && lead <= 0xDF) {
            length = 2;
            min = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            min = 0x800;
        } else {
            return {};
        }
        if (i + length > n)
            return {};
        unsigned code = lead & (length == 2 ? 0x1F : 0x0F);
        for (size_t k = 1; k < length; ++k) {
            if (p[i + k] < 0x80 || p[i + k] > 0xBF)
                return {};
            code = code << 6 | (p[i + k] & 0x3F);
        }
        // Overlong forms would smuggle characters such as '<' past a byte check; surrogates are
        // not characters.
        if (code < min || (code >= 0xD800 && code <= 0xDFFF))
            return {};
        i += length;
    }
    return std::string(bytes);
}
