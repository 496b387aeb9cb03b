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
