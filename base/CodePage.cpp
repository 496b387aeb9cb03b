#include "base/CodePage.h"

#include <cerrno>
#include <cstdint>
#include <iconv.h>
#include <langinfo.h>
#include <mutex>
#include <strings.h>

namespace {

std::mutex NameMutex;
std::string Override;

bool IsUtf8(const std::string& name)
{
    return strcasecmp(name.c_str(), "UTF-8") == 0 || strcasecmp(name.c_str(), "UTF8") == 0;
}

// Length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
size_t SequenceLength(unsigned char lead)
{
    if (lead >= 0xF0 && lead <= 0xF7)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

// Converts with iconv; an unconvertible input sequence is replaced and skipped.
std::string Convert(std::string_view input, const std::string& to, const std::string& from,
                    std::string_view replacement, bool inputIsUtf8)
{
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::string(input); // unknown code page: keep the bytes rather than lose the text
    std::string out;
    out.reserve(input.size() * 2 + 8);
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    char buffer[1024];
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<size_t>(outPtr - buffer));
        if (rc != static_cast<size_t>(-1) || errno == E2BIG)
            continue;
        // EILSEQ or EINVAL: replace one character (or one byte) and go on.
        size_t skip = inputIsUtf8 ? SequenceLength(static_cast<unsigned char>(*in)) : 1;
        if (skip > inLeft)
            skip = inLeft;
        out.append(replacement);
        in += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return out;
}

// Length of the well-formed UTF-8 character at the start of `bytes` (not empty); 0 when none
// starts there.
size_t CharacterLength(std::string_view bytes)
{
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
    // Overlong forms, surrogates and values past U+10FFFF are no characters.
    static constexpr uint32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
    return code >= Least[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF) ? length : 0;
}

// A file in a UTF-8 code page may still hold any bytes: each byte that starts no character is
// replaced, as a conversion from another code page would.
std::string WellFormedUtf8(std::string_view bytes, std::string_view replacement)
{
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const size_t length = CharacterLength(bytes.substr(i));
        if (length == 0) {
            out.append(replacement);
            ++i;
        } else {
            out.append(bytes.substr(i, length));
            i += length;
        }
    }
    return out;
}

} // namespace

std::string CodePage::Name()
{
    std::lock_guard lock(NameMutex);
    if (!Override.empty())
        return Override;
    const char* codeset = nl_langinfo(CODESET);
    // The C/POSIX locale reports plain ASCII; treat it, and no answer, as UTF-8.
    if (codeset == nullptr || *codeset == '\0' || strcasecmp(codeset, "ANSI_X3.4-1968") == 0)
        return "UTF-8";
    return codeset;
}

void CodePage::Set(std::string name)
{
    std::lock_guard lock(NameMutex);
    Override = std::move(name);
}

std::string CodePage::FromUtf8(std::string_view utf8)
{
    const std::string name = Name();
    if (IsUtf8(name))
        return std::string(utf8);
    return Convert(utf8, name, "UTF-8", "?", true);
}

std::string CodePage::ToUtf8(std::string_view bytes)
{
    constexpr std::string_view Replacement = "\xEF\xBF\xBD";
    const std::string name = Name();
    if (IsUtf8(name))
        return WellFormedUtf8(bytes, Replacement);
    return Convert(bytes, "UTF-8", name, Replacement, false);
}
