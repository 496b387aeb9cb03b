// Values from devices written into responses: escaped so that a reader gets each back unchanged.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "cards/RequestDocument.h"
#include "cards/XmlText.h"

namespace {

using namespace std::string_literals;

TEST(XmlTextTest, EscapesMarkupAndControls)
{
    struct Case {
        std::string Text;
        std::string Written;
    };
    const Case cases[] = {
        {"", ""},
        {"张三 O'Neil", "张三 O'Neil"},
        {"a&b<c>d\"e", "a&amp;b&lt;c&gt;d&quot;e"},
        {"&amp;", "&amp;amp;"},
        {"</Name><IdCardNo>1", "&lt;/Name&gt;&lt;IdCardNo&gt;1"},
        {"\t\n\r", "&#9;&#10;&#13;"},
        // XML 1.0 has no form for these: a reference to one makes the document unreadable.
        {"a\x01" "b\x1f", "a\uFFFD" "b\uFFFD"},
        {"\uFFFE\uFFFF\uFFFD", "\uFFFD\uFFFD\uFFFD"},
        {"\x7f\u009b", "\x7f\u009b"},
        {"ok\xE5\x8F", "ok\uFFFD\uFFFD"},
        {"\xC0\xBC!", "\uFFFD\uFFFD!"}, // an overlong '<' is no '<' to a reader, nor kept
        {"😀", "😀"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(XmlText(c.Text), c.Written) << c.Text;
}

TEST(XmlTextTest, ReadersGetTheTextBackInElementsAndAttributes)
{
    for (const std::string& text : {"a & b < c > d \" e ' f"s, "line\r\nnext\ttab\r"s, "  blanks  "s,
                                   "]]>"s, "<![CDATA[x]]>"s, "&#60;"s}) {
        pugi::xml_document document;
        const std::string xml = "<r a=\"" + XmlText(text) + "\">" + XmlText(text) + "</r>";
        ASSERT_TRUE(document.load_string(xml.c_str(), pugi::parse_default)) << xml;
        EXPECT_EQ(document.child("r").text().get(), text) << xml;
        EXPECT_EQ(document.child("r").attribute("a").value(), text) << xml;
    }
}

TEST(RequestDocumentTest, WholeNumbersAsTheSystemReadsThem)
{
    struct Case {
        std::string Text;
        std::optional<int32_t> Value;
    };
    const Case cases[] = {
        {"11", 11}, {" -1 ", -1}, {"\t+7\r\n", 7}, {"0x0B", 11}, {"$B", 11}, {"2147483647", INT32_MAX},
        {"2147483648", std::nullopt}, {"", std::nullopt}, {"1.0", std::nullopt}, {"one", std::nullopt},
        {"1 2", std::nullopt}, {"１", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RequestDocument::WholeNumber(c.Text), c.Value) << c.Text;
}

} // namespace
