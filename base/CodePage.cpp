#include "base/CodePage.h"

#include <mutex>

#include "base/AsciiCase.h"
#include "base/Utf8.h"

namespace {

std::mutex NameMutex;
std::string Override;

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
    return LocaleName();
}

void CodePage::Set(std::string name)
{
    std::lock_guard lock(NameMutex);
    Override = std::move(name);
}

bool CodePage::IsUtf8(const std::string& codePage)
{
    return EqualsIgnoringCase(codePage, "UTF-8") || EqualsIgnoringCase(codePage, "UTF8");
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
    // An unknown code page keeps the bytes rather than lose the text.
    return Convert(utf8, "UTF-8", codePage, "?").value_or(std::string(utf8));
}

std::string CodePage::ToUtf8(std::string_view bytes, const std::string& codePage)
{
    constexpr std::string_view Replacement = "\xEF\xBF\xBD";
    if (IsUtf8(codePage))
        return WellFormedUtf8(bytes, Replacement);
    return Convert(bytes, codePage, "UTF-8", Replacement).value_or(std::string(bytes));
}
