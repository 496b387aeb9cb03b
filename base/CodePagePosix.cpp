#include "base/CodePage.h"

#include <cerrno>
#include <utility>

#include <iconv.h>
#include <langinfo.h>

#include "base/AsciiCase.h"
#include "base/Utf8.h"

namespace {

bool Opened(iconv_t cd)
{
    return cd != reinterpret_cast<iconv_t>(-1);
}

} // namespace

std::string CodePage::LocaleName()
{
    const char* codeset = nl_langinfo(CODESET);
    // The C/POSIX locale reports plain ASCII; treat it, and no answer, as UTF-8.
    if (codeset == nullptr || *codeset == '\0' || EqualsIgnoringCase(codeset, "ANSI_X3.4-1968"))
        return "UTF-8";
    return codeset;
}

// An unconvertible input sequence is replaced and skipped.
std::optional<std::string> CodePage::Convert(std::string_view input, const std::string& from, const std::string& to,
                                             std::string_view replacement)
{
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (!Opened(cd))
        return std::nullopt;
    const bool inputIsUtf8 = IsUtf8(from);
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
        size_t skip = inputIsUtf8 ? Utf8SequenceLength(static_cast<unsigned char>(*in)) : 1;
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

bool CodePage::Known(const std::string& codePage)
{
    for (const auto& [to, from] : {std::pair{codePage, std::string("UTF-8")}, std::pair{std::string("UTF-8"), codePage}}) {
        const iconv_t cd = iconv_open(to.c_str(), from.c_str());
        if (!Opened(cd))
            return false;
        iconv_close(cd);
    }
    return true;
}
