#include <gtest/gtest.h>

#include "base/CodePage.h"

namespace {

struct CodePageGuard {
    ~CodePageGuard() { CodePage::Set(""); }
};

TEST(CodePage, Utf8LocaleKeepsTextAsItIs)
{
    CodePageGuard guard;
    CodePage::Set("UTF-8");
    EXPECT_EQ(CodePage::FromUtf8("读卡成功"), "读卡成功");
    EXPECT_EQ(CodePage::ToUtf8("读卡成功"), "读卡成功");
}

TEST(CodePage, Utf8LocaleReplacesEveryByteThatStartsNoCharacter)
{
    CodePageGuard guard;
    CodePage::Set("UTF-8");
    const std::string r = "\xEF\xBF\xBD";
    const struct {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"a\xF0\x9F\x98\x80z", "a\xF0\x9F\x98\x80z"},      // beyond the basic plane, kept
        {"ab\x80", "ab" + r},                                // stray continuation byte
        {"\xB6\xC1\xBF\xA8", r + r + r + r},                // GBK text in a UTF-8 file
        {"\xE8\xAF\xBB\xE5\x8D", "\xE8\xAF\xBB" + r + r},  // cut off by the end
        {"\xC0\xBC", r + r},                                // overlong '<'
        {"\xED\xA0\x80", r + r + r},                        // surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},                // past U+10FFFF
        {"\xFF=", r + "="},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CodePage::ToUtf8(c.bytes), c.text) << c.bytes;
}

TEST(CodePage, GbkRoundTripAndMissingCharacters)
{
    CodePageGuard guard;
    CodePage::Set("GBK");
    const std::string gbk = CodePage::FromUtf8("读卡A");
    EXPECT_EQ(gbk, "\xB6\xC1\xBF\xA8" "A");
    EXPECT_EQ(CodePage::ToUtf8(gbk), "读卡A");
    // GBK has no emoji: the character becomes '?' and the rest survives.
    EXPECT_EQ(CodePage::FromUtf8("a\xF0\x9F\x98\x80" "b"), "a?b");
}

} // namespace
