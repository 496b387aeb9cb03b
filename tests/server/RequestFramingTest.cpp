#include <gtest/gtest.h>

#include "server/RequestFraming.h"

namespace {

TEST(RequestFraming, FindsTheEndOfTheRequest)
{
    struct Case {
        std::string received;
        TFrameStatus status;
        size_t length;
    };
    const std::string full(MaxRequestBytes, 'x');
    const Case cases[] = {
        {"", TFrameStatus::NeedMore, 0},
        {"<a/>", TFrameStatus::NeedMore, 0},
        {std::string("<a/>\0rest\0", 10), TFrameStatus::Complete, 4},
        {std::string("\0", 1), TFrameStatus::Complete, 0},
        {full, TFrameStatus::NeedMore, 0},
        {full + std::string("\0", 1), TFrameStatus::Complete, MaxRequestBytes},
        {full + "x", TFrameStatus::TooLong, 0},
        {full + "x" + std::string("\0", 1), TFrameStatus::TooLong, 0},
    };
    for (const Case& c : cases) {
        size_t length = 0;
        EXPECT_EQ(FindRequestEnd(c.received, length), c.status) << c.received.size();
        if (c.status == TFrameStatus::Complete) {
            EXPECT_EQ(length, c.length);
        }
    }
}

TEST(RequestFraming, DecodesUtf8OrGivesTheEmptyText)
{
    struct Case {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"", ""},
        {"<a type=\"ReadCard\"/>", "<a type=\"ReadCard\"/>"},
        {"\xE5\x8F\x91", "\xE5\x8F\x91"},          // U+53D1
        {"ab\xC3\xA9", "ab\xC3\xA9"},              // two-byte sequence
        {"ab\xE5\x8F", ""},                         // cut off by the end
        {"\xE5\x41\x91", ""},                       // bad continuation byte
        {"a\x80z", ""},                             // stray continuation byte
        {"\xF0\xA0\xAE\xB7", "\xF0\xA0\xAE\xB7"},   // U+20BB7, beyond the basic plane
        {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},   // U+10FFFF, the last character
        {"\xF4\x90\x80\x80", ""},                   // past U+10FFFF
        {"\xF0\x8F\xBF\xBF", ""},                   // overlong four-byte form
        {"a\xF0\x9F\x98", ""},                        // four-byte sequence cut off
        {"\xC0\xBC", ""},                           // overlong '<'
        {"\xED\xA0\x80", ""},                       // surrogate
        {"\xFF", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeRequest(c.bytes), c.text);
}

} // namespace
