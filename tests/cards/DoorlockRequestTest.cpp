// ReadCard, EraseCard and the requests that get no answer, over TCP with the simulated encoder.
#include "DoorlockServer.h"

#include "device/BaseDoorlock.h"

namespace {

using Lines = std::vector<std::string>;

struct CardCase {
    std::string Name;
    std::string Request;
    bool EncoderFails;
    std::string Answer;
    Lines OperationLines;
};

using CardOperationTest = DoorlockServer;

TEST_F(CardOperationTest, AnswersAndLogsEachOutcome)
{
    const std::string failure = ResultMessage(-5);
    const std::vector<CardCase> cases = {
        {"read", "<Request type=\"ReadCard\"/>", false, Answer("200", "读卡成功", "439041101"),
         {"读卡成功,卡号为:1A2B3C4D,439041101", "读卡成功，卡号为：439041101"}},
        {"read fails", "<Request type=\"ReadCard\"/>", true, Answer("500", "读卡失败", "0"),
         {"读卡失败：" + failure, "读卡失败"}},
        {"erase", "<Request type=\"EraseCard\"/>", false, Answer("200", "注销卡成功 ", "0"),
         {"销卡成功", "注销卡成功"}},
        {"erase fails", "<Request type=\"EraseCard\"/>", true, Answer("500", "注销卡失败 ", "0"),
         {"销卡失败：" + failure, "注销卡失败"}},
        {"type with blanks, any root name", "<Whatever type=\" \tReadCard\r\n\"><x type=\"EraseCard\"/></Whatever>",
         false, Answer("200", "读卡成功", "439041101"),
         {"读卡成功,卡号为:1A2B3C4D,439041101", "读卡成功，卡号为：439041101"}},
    };
    for (const CardCase& c : cases) {
        SCOPED_TRACE(c.Name);
        SetEncoder("Encoder", "Result", c.EncoderFails ? "-5" : "1");
        ClearLog();
        EXPECT_EQ(Send(c.Request), c.Answer);
        EXPECT_EQ(LogLines(), RequestLog(c.Request, true, c.OperationLines));
    }
}

TEST_F(CardOperationTest, EraseWipesTheCard)
{
    SetEncoder("Card", "Blank", "0");
    SetEncoder("Card", "Room", "15");
    EXPECT_EQ(Send("<Request type=\"EraseCard\"/>"), Answer("200", "注销卡成功 ", "0"));
    EXPECT_EQ(Encoder("Card", "Blank"), "1");
    EXPECT_EQ(Encoder("Card", "Room"), "");
}

TEST_F(CardOperationTest, WithoutADeviceEveryOperationFails)
{
    Context.Device = nullptr;
    const std::string issue =
        "<Request type=\"IssueCard\"><ID/><R>R1</R><B>01</B><F>02</F><N>15</N><G>Guest</G>"
        "<D>2009-03-01</D><T>14:00:00</T><D>2009-03-02</D><T>12:00:00</T><C>0</C></Request>";
    const std::vector<CardCase> cases = {
        {"read", "<Request type=\"ReadCard\"/>", false, Answer("500", "读卡失败", "0"), {"读卡失败"}},
        {"erase", "<Request type=\"EraseCard\"/>", false, Answer("500", "注销卡失败 ", "0"), {"注销卡失败"}},
        {"issue", issue, false, Answer("500", "发卡失败", "0"), {"房间(15)发卡失败"}},
    };
    for (const CardCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ClearLog();
        EXPECT_EQ(Send(c.Request), c.Answer);
        EXPECT_EQ(LogLines(), RequestLog(c.Request, true, c.OperationLines));
    }
    EXPECT_EQ(Encoder("Card", "Blank"), "1");
}

struct SilentCase {
    std::string Name;
    std::string Request;
    /// The request text as the log shows it: decoded, control characters but line breaks written out.
    std::string Text;
    /// Whether the document was read, so that the handling ran to its end.
    bool Dispatched;
};

using UnansweredRequestTest = DoorlockServer;

TEST_F(UnansweredRequestTest, GetsNoAnswerAndTouchesNoCard)
{
    const std::string laughs =
        "<!DOCTYPE r [<!ENTITY a \"EraseCard\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ATTLIST r type CDATA \"EraseCard\">]>";
    const std::vector<SilentCase> cases = {
        {"unknown type", "<Request type=\"Beep\"/>", "<Request type=\"Beep\"/>", true},
        {"lower case", "<Request type=\"erasecard\"/>", "<Request type=\"erasecard\"/>", true},
        {"upper case", "<Request type=\"ERASECARD\"/>", "<Request type=\"ERASECARD\"/>", true},
        {"type on a child", "<Request><Op type=\"EraseCard\"/></Request>", "<Request><Op type=\"EraseCard\"/></Request>", true},
        {"no type", "<Request/>", "<Request/>", true},
        {"entity in the type", laughs + "<r type=\"&c;\"/>", laughs + "<r type=\"&c;\"/>", true},
        {"type from the DTD", laughs + "<r/>", laughs + "<r/>", true},
        {"huge attribute", "<r type=\"" + std::string(16000, 'E') + "\"/>", "<r type=\"" + std::string(16000, 'E') + "\"/>", true},
        {"empty", "", "", false},
        {"not XML", "EraseCard", "EraseCard", false},
        {"cut off", "<Request type=\"EraseCard\">", "<Request type=\"EraseCard\">", false},
        {"binary", std::string("\x01\x02\x1b[2J\x7f<>&\r\n", 12), "\\x01\\x02\\x1B[2J\\x7F<>&\r\n", false},
        {"bad UTF-8", "<Request type=\"EraseCard\"/>\xE5\x8F", "", false},
    };
    SetEncoder("Card", "Blank", "0");
    for (const SilentCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ClearLog();
        EXPECT_EQ(Send(c.Request), "");
        EXPECT_EQ(LogLines(), RequestLog(c.Text, c.Dispatched));
    }
    EXPECT_EQ(Encoder("Card", "Blank"), "0");
}

// A log reader takes a line that begins with a date for an entry: no line break a request holds may
// start one.
TEST_F(UnansweredRequestTest, ARequestsLineBreaksCannotForgeAnEntry)
{
    for (const std::string lineBreak : {"\r\n", "\n", "\r", "\n\r"}) {
        SCOPED_TRACE(::testing::PrintToString(lineBreak));
        ClearLog();
        EXPECT_EQ(Send("<Request type=\"Beep\"/>" + lineBreak + "2009-03-01 14:00:00 房间(15)发卡成功"), "");
        const std::string log = Dir.Read("test.LOG");
        EXPECT_EQ(log.find("\r\n2009-03-01"), std::string::npos) << log;
        // Only whole CR LF line ends: a lone CR or LF would start a line for some readers.
        std::string rest = log;
        for (size_t pos; (pos = rest.find("\r\n")) != std::string::npos;)
            rest.erase(pos, 2);
        EXPECT_EQ(rest.find_first_of("\r\n"), std::string::npos) << log;
        EXPECT_NE(log.find("\r\n\t2009-03-01 14:00:00 房间(15)发卡成功\r\n"), std::string::npos) << log;
    }
}

} // namespace
