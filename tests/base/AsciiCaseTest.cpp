#include <gtest/gtest.h>

#include "base/AsciiCase.h"

namespace {

// Keywords and code-page names are matched without case; nothing but ASCII letters is folded.
TEST(AsciiCase, OnlyAsciiLettersAreFolded)
{
    const struct {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"Server", "sERVER", true},
        {"utf-8", "UTF-8", true},
        {"", "", true},
        {"of", "off", false},     // a prefix
        {"off", "of", false},
        {"@[\\]^", "`{|}~", false}, // 0x20 apart, yet no letters
        {"\xC9", "\xE9", false},    // É and é in Latin-1: a code page's letters stay as they are
        {"\xC3\x89", "\xC3\xA9", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EqualsIgnoringCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

} // namespace
