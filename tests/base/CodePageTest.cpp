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

// What cannot be converted is replaced, one replacement for each byte the code page cannot read,
// or for each UTF-8 sequence (as long as its first byte says) it cannot take, and the rest goes on.
TEST(CodePage, WhatCannotBeConvertedIsReplacedAndTheRestKept)
{
    const std::string r = "\xEF\xBF\xBD";
    const struct {
        std::string bytes;
        std::string text;
    } toUtf8[] = {
        {"\xB6\xC1\xFF\xBF\xA8", "读" + r + "卡"}, // a byte that starts no character
        {"\xB6\xC1\x81\x20" "A", "读" + r + " A"}, // a lead byte without its second
        {"A\xB6", "A" + r},                         // cut off by the end
    };
    for (const auto& c : toUtf8)
        EXPECT_EQ(CodePage::ToUtf8(c.bytes, "GBK"), c.text) << c.bytes;
    const struct {
        std::string text;
        std::string bytes;
    } fromUtf8[] = {
        {"读\xF0\x9F\x98\x80卡", "\xB6\xC1?\xBF\xA8"}, // a character GBK lacks
        {"a\x80" "b", "a?b"},                          // a stray continuation byte
        {"a\xE8\xAF", "a?"},                           // cut off by the end
    };
    for (const auto& c : fromUtf8)
        EXPECT_EQ(CodePage::FromUtf8(c.text, "GBK"), c.bytes) << c.text;
}

// Code pages by the names settings give them; one the system lacks is told, and its text kept.
TEST(CodePage, CodePagesByTheirNames)
{
    for (const char* name : {"GBK", "gbk", "UTF-8", "ISO-8859-1", "CP936"})
        EXPECT_TRUE(CodePage::Known(name)) << name;
    EXPECT_FALSE(CodePage::Known("NO-SUCH-CODE-PAGE"));
    EXPECT_EQ(CodePage::FromUtf8("读", "NO-SUCH-CODE-PAGE"), "读");
    EXPECT_EQ(CodePage::FromUtf8("caf\xC3\xA9", "ISO-8859-1"), "caf\xE9");
    EXPECT_EQ(CodePage::ToUtf8("\xB6\xC1", "CP936"), "读");
}

} // namespace
