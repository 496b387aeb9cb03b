#include "base/CodePage.h"

#include <cerrno>
#include <iconv.h>
#include <langinfo.h>
#include <mutex>
#include <strings.h>

#include "base/Utf8.h"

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

// A file in a UTF-8 code page may still hold any bytes: each byte that starts no character is
// replaced, as a conversion from another code page would.
std::string WellFormedUtf8(std::string_view bytes, std::string_view replacement)
{
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const size_t length = Utf8CharacterLength(bytes.substr(i));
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
    return FromUtf8(utf8, Name());
}

std::string CodePage::ToUtf8(std::string_view bytes)
{
    return ToUtf8(bytes, Name());
}

std::string CodePage::FromUtf8(std::string_view utf8, const std::string& codePage)
{
    if (IsUtf8(codePage))
        return std::string(utf8);
    return Convert(utf8, codePage, "UTF-8", "?", true);
}

std::string CodePage::ToUtf8(std::string_view bytes, const std::string& codePage)
{
    constexpr std::string_view Replacement = "\xEF\xBF\xBD";
    if (IsUtf8(codePage))
        return WellFormedUtf8(bytes, Replacement);
    return Convert(bytes, "UTF-8", codePage, Replacement, false);
}

bool CodePage::Known(const std::string& codePage)
{
    for (const auto& [to, from] : {std::pair{codePage, std::string("UTF-8")}, std::pair{std::string("UTF-8"), codePage}}) {
        const iconv_t cd = iconv_open(to.c_str(), from.c_str());
        if (cd == reinterpret_cast<iconv_t>(-1))
            return false;
        iconv_close(cd);
    }
    return true;
}
