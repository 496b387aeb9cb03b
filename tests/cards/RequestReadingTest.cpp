// Reading door-lock requests and writing responses, without sockets.
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "base/DateTime.h"
#include "cards/IssueCardRequest.h"
#include "cards/RequestDocument.h"
#include "cards/RequestError.h"
#include "cards/Response.h"

namespace {

const std::string BillionLaughs =
    "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
    "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
    "<!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">"
    "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">"
    "<!ATTLIST lolz type CDATA \"ReadCard\">]>"
    "<lolz><a>&lol3;</a></lolz>";

/// The texts of positions 0 to 10 of a well-formed IssueCard request.
std::vector<std::string> Fields()
{
    return {"", "R001", "01", "02", "15", "Guest", "2009-03-01", "14:00:00", "2009-03-02", "12:00:00", "0"};
}

/// An IssueCard request with one element per field, indented as a PMS might send it.
std::string IssueCardXml(const std::vector<std::string>& fields)
{
    std::string xml = "<Request type=\"IssueCard\">\r\n";
    for (size_t i = 0; i < fields.size(); ++i)
        xml += "  <F" + std::to_string(i) + ">" + fields[i] + "</F" + std::to_string(i) + ">\r\n";
    return xml + "</Request>";
}

std::vector<std::string> With(size_t position, const std::string& text)
{
    std::vector<std::string> fields = Fields();
    fields[position] = text;
    return fields;
}

TIssueCardRequest Read(const std::string& xml)
{
    pugi::xml_document document;
    return ReadIssueCardRequest(RequestDocument::Parse(document, xml));
}

TEST(RequestDocumentTest, TextThatIsNoDocumentWithARootIsRejected)
{
    const std::vector<std::string> texts = {
        "", "   ", "hello", "<Request type=\"ReadCard\">", "<a></b>", "<?xml version=\"1.0\"?>",
        "<!-- nothing -->", "<a type=\"ReadCard\"/", std::string("\x01\x02\x7f<", 4),
        std::string("<a type=\"Read\0Card\"/>", 21),
        // References to characters XML cannot hold; "&#0;" would cut the value it stands in.
        "<a type=\"ReadCard\"><b>12&#0;34</b></a>", "<a type=\"Read&#x0;Card\"/>", "<a>&#1;</a>", "<a>&#xFFFE;</a>",
        "<a>&#xD800;</a>", "<a>&#1114112;</a>", "<a>&#00000000000000000000000000000000;</a>",
    };
    for (const std::string& text : texts) {
        pugi::xml_document document;
        EXPECT_THROW(RequestDocument::Parse(document, text), TRequestError) << text;
    }
}

TEST(RequestDocumentTest, ReferencesOutsideMarkupOrToAllowedCharactersAreRead)
{
    for (const char* text : {"<a>&#9;&#x10FFFF;&#65;</a>", "<a><![CDATA[&#0;]]></a>", "<a><!-- &#0; --></a>",
                             "<a>&#;&#x;&#0</a>"}) {
        pugi::xml_document document;
        EXPECT_NO_THROW(RequestDocument::Parse(document, text)) << text;
    }
}

TEST(RequestDocumentTest, RootIsTheFirstTopLevelElementWhateverItsName)
{
    pugi::xml_document document;
    const pugi::xml_node root = RequestDocument::Parse(
        document, "<?xml version=\"1.0\" encoding=\"GBK\"?><!-- c --><Anything type=\"EraseCard\"><x/></Anything>");
    EXPECT_STREQ(root.name(), "Anything");
    EXPECT_EQ(RequestDocument::RequestType(root), "EraseCard");
}

TEST(RequestDocumentTest, TypeIsTheRootAttributeWithoutSurroundingBlanks)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<r type=\"  ReadCard \t\"/>", "ReadCard"},
        {"<r type=\"&#9;ReadCard&#13;&#10;\"/>", "ReadCard"},
        {"<r type=\"readcard\"/>", "readcard"},
        {"<r type=\"Read Card\"/>", "Read Card"},
        {"<r/>", ""},
        {"<r><c type=\"ReadCard\"/></r>", ""},
        {"<r Type=\"ReadCard\"/>", ""},
    };
    for (const auto& [xml, type] : cases) {
        pugi::xml_document document;
        EXPECT_EQ(RequestDocument::RequestType(RequestDocument::Parse(document, xml)), type) << xml;
    }
}

TEST(RequestDocumentTest, DtdEntitiesAndDefaultsAreNeverApplied)
{
    pugi::xml_document document;
    const pugi::xml_node root = RequestDocument::Parse(document, BillionLaughs);
    EXPECT_EQ(RequestDocument::RequestType(root), "");
    EXPECT_EQ(RequestDocument::ChildText(root, 0), "&lol3;");
}

TEST(RequestDocumentTest, ChildTextCountsNodesAndResolvesEntities)
{
    pugi::xml_document document;
    const pugi::xml_node root = RequestDocument::Parse(document,
        "<r>\n  <a>x &amp; &lt;y&gt; &#x53D1;</a>\n  <!-- skipped -->\n  loose text\n"
        "  <b><![CDATA[<raw>&amp;]]> tail</b><c/><d>one<i>inner</i>two</d></r>");
    EXPECT_EQ(RequestDocument::ChildText(root, 0), "x & <y> 发");
    EXPECT_EQ(RequestDocument::ChildText(root, 1), "\n  loose text\n  ");
    EXPECT_EQ(RequestDocument::ChildText(root, 2), "<raw>&amp; tail");
    EXPECT_EQ(RequestDocument::ChildText(root, 3), "");
    EXPECT_EQ(RequestDocument::ChildText(root, 4), "onetwo");
    EXPECT_THROW(RequestDocument::ChildText(root, 5), TRequestError);
}

struct ReadCase {
    std::string Name;
    std::string Xml;
    int Delay;
    int Delay2;
    std::string CheckIn;
    std::string CheckOut;
};

// The stay as read, moved by the delays as an issue moves it.
TEST(IssueCardRequestTest, StayIsReadAndMovedByTheDelays)
{
    const std::vector<ReadCase> cases = {
        {"plain", IssueCardXml(Fields()), 0, 0, "2009-03-01 14:00:00", "2009-03-02 12:00:00"},
        {"delays", IssueCardXml(Fields()), 30, 60, "2009-03-01 13:30:00", "2009-03-02 13:00:00"},
        {"negative delays", IssueCardXml(Fields()), -15, -20, "2009-03-01 14:15:00", "2009-03-02 11:40:00"},
        {"across midnight", IssueCardXml(With(7, "00:10:00")), 30, 0, "2009-02-28 23:40:00", "2009-03-02 12:00:00"},
        {"largest delays", IssueCardXml(Fields()), INT_MIN, INT_MAX, "6092-03-23 16:08:00", "6092-03-24 14:07:00"},
        {"one-digit month", IssueCardXml(With(6, "2009-3-1")), 0, 0, "2009-03-01 14:00:00", "2009-03-02 12:00:00"},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TIssueCardRequest request = Read(c.Xml);
        EXPECT_EQ(FormatDateTime(ShiftMinutesBack(request.CheckIn, c.Delay)), c.CheckIn);
        EXPECT_EQ(FormatDateTime(ShiftMinutes(request.CheckOut, c.Delay2)), c.CheckOut);
    }
}

TEST(IssueCardRequestTest, MissingFieldOrBadDateFailsTheRequest)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"slash date", IssueCardXml(With(6, "2009/03/01"))},
        {"month 13", IssueCardXml(With(8, "2009-13-01"))},
        {"February 30", IssueCardXml(With(6, "2009-02-30"))},
        {"year 0", IssueCardXml(With(6, "0000-03-01"))},
        {"hour 25", IssueCardXml(With(9, "25:00:00"))},
        {"empty date", IssueCardXml(With(8, ""))},
        {"date and time in one field", IssueCardXml(With(6, "2009-03-01 14:00:00"))},
        {"huge date", IssueCardXml(With(6, std::string(100000, '9')))},
        {"no copy flag", IssueCardXml({"", "R001", "01", "02", "15", "Guest", "2009-03-01", "14:00:00", "2009-03-02", "12:00:00"})},
        {"no fields", "<Request type=\"IssueCard\"/>"},
    };
    for (const auto& [name, xml] : cases)
        EXPECT_THROW(Read(xml), TRequestError) << name;
}

TEST(IssueCardRequestTest, TextsAreTakenLiterallyAndRoomIsJoined)
{
    std::vector<std::string> fields = Fields();
    fields[1] = "R'; drop table T_Room; --";
    fields[5] = "O&apos;Brien &amp; &lt;Co&gt; \"%_\" " + std::string(20000, 'x');
    const TIssueCardRequest request = Read(IssueCardXml(fields));
    EXPECT_EQ(request.RegisterId, "R'; drop table T_Room; --");
    EXPECT_EQ(request.GuestName, "O'Brien & <Co> \"%_\" " + std::string(20000, 'x'));
    EXPECT_EQ(request.BuildingCode, "01");
    EXPECT_EQ(request.FloorCode, "02");
    EXPECT_EQ(request.RoomCode, "15");
    EXPECT_EQ(request.FullRoomNo(), "010215");
}

TEST(IssueCardRequestTest, PositionsCountNodesNotWhiteSpaceNorNames)
{
    // No white space at all, other element names, and a text node taking position 1.
    const TIssueCardRequest request = Read(
        "<x type=\"IssueCard\"><q/>loose<b>A</b><c>B</c><d>7</d><e>N</e><f>2009-03-01</f>"
        "<g>14:00:00</g><h>2009-03-02</h><i>12:00:00</i><j>1</j></x>");
    EXPECT_EQ(request.RegisterId, "loose");
    EXPECT_EQ(request.FullRoomNo(), "AB7");
    EXPECT_TRUE(request.IsCopy);
}

TEST(IssueCardRequestTest, CopyFlagIsANonZeroNumberOrTrue)
{
    const std::vector<std::pair<std::string, bool>> cases = {
        {"1", true}, {"-1", true}, {"True", true}, {"TRUE", true}, {"true", true}, {"2", true},
        {"0.5", true}, {"-.5", true}, {"1e3", true}, {" 1 ", true}, {"99999999999999999999", true},
        {"0", false}, {"False", false}, {"FALSE", false}, {"yes", false}, {"", false}, {"0.0", false},
        {"-0", false}, {"0e5", false}, {"1x", false}, {"1e", false}, {".", false}, {"-", false},
        {"Truex", false}, {"0x1", false}, {"inf", false}, {"nan", false},
    };
    for (const auto& [text, copy] : cases)
        EXPECT_EQ(Read(IssueCardXml(With(10, text))).IsCopy, copy) << '"' << text << '"';
}

TEST(ResponseTest, FieldsAreConcatenatedVerbatim)
{
    const std::vector<std::pair<TResponse, std::string>> cases = {
        {{}, "<DoorResponse><RequestID></RequestID><ResultCode></ResultCode><ResultMessage></ResultMessage>"
             "<CardNo>0</CardNo></DoorResponse>"},
        {{"", "200", "注销卡成功 ", 439041101}, "<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode>"
             "<ResultMessage>注销卡成功 </ResultMessage><CardNo>439041101</CardNo></DoorResponse>"},
        {{"a&b", "500", "<x>", INT64_MIN}, "<DoorResponse><RequestID>a&b</RequestID><ResultCode>500</ResultCode>"
             "<ResultMessage><x></ResultMessage><CardNo>-9223372036854775808</CardNo></DoorResponse>"},
    };
    for (const auto& [response, xml] : cases)
        EXPECT_EQ(ResponseToXml(response), xml);
}

} // namespace
