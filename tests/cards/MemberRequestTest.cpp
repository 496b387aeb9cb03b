// Member-card requests over TCP with the simulated member-card device.
#include "KindServer.h"

#include <pugixml.hpp>

namespace {

using Lines = std::vector<std::string>;

const std::string StateFile = "MemberSim.ini";
const std::string Card = "[Card]\r\nCardNo=M-0001\r\nPassword=S3cret\r\nExpireDate=2030-12-31\r\nGuestName=张三\r\n"
                         "Score=1200\r\n";

/// The bytes of a member-card DoorResponse as the PMS receives them.
std::string Answer(const std::string& code, const std::string& message, const std::string& cardNo,
                   const std::string& expireDate = "", const std::string& guestName = "",
                   const std::string& score = "", const std::string& password = "")
{
    return "<DoorResponse><RequestID></RequestID><ResultCode>" + code + "</ResultCode><ResultMessage>" + message
           + "</ResultMessage><CardNo>" + cardNo + "</CardNo><ExpireDate>" + expireDate + "</ExpireDate><GuestName>"
           + guestName + "</GuestName><Score>" + score + "</Score><Password>" + password + "</Password></DoorResponse>"
           + '\0';
}

std::string Write(const std::string& cardNo, const std::string& sixth = "")
{
    return "<Request type=\"WriteMemberCard\"><RequestID/><CardNo>" + cardNo
           + "</CardNo><T2>two</T2><T3>three</T3><T4>four</T4>" + sixth + "</Request>";
}

std::string Read(const std::string& children)
{
    return "<Request type=\"ReadMemberCard\"><RequestID/>" + children + "</Request>";
}

const std::string ReadAnswer = Answer("200", "读卡成功", "M0001", "2030-12-31", "张三", "1200", "S3cret");

class MemberRequestTest : public MemberServer {
protected:
    void SetUp() override
    {
        MemberServer::SetUp();
        WriteState(StateFile, Card);
    }
    /// [Last] as Operation/ReadFlag/Channel.
    std::string LastCall() const
    {
        return State(StateFile, "Last", "Operation") + "/" + State(StateFile, "Last", "ReadFlag") + "/"
               + State(StateFile, "Last", "Channel");
    }
};

TEST_F(MemberRequestTest, FieldsAreReadByPositionWithTheirChannel)
{
    struct Case {
        std::string Name;
        std::string Request;
        std::string Answer;
        std::string LastCall;
        std::string OutcomeLine;
    };
    const std::string written = Answer("200", "写卡成功", "C100");
    const std::vector<Case> cases = {
        {"write, five children", Write("C100"), written, "Write//-1", "写卡成功,卡号为:C100"},
        {"write, channel 11", Write("C100", "<Ch>11</Ch>"), written, "Write//11", "写卡成功,卡号为:C100"},
        {"write, channel of letters", Write("C100", "<Ch>eleven</Ch>"), written, "Write//-1", "写卡成功,卡号为:C100"},
        {"write, any whole channel", Write("C100", "<Ch> -7 </Ch>"), written, "Write//-7", "写卡成功,卡号为:C100"},
        {"write, names and text nodes do not count",
         "<W type=\"WriteMemberCard\">zero<X>C100</X>two<Y>three</Y><Z>four</Z>11</W>", written, "Write//11",
         "写卡成功,卡号为:C100"},
        {"read, flag 1, no channel", Read("<Flag>1</Flag>"), ReadAnswer, "Read/1/-1", "读卡成功，卡号为：M0001"},
        {"read, flag 0, channel 11", Read("<Flag>0</Flag><Ch>11</Ch>"), ReadAnswer, "Read/0/11",
         "读卡成功，卡号为：M0001"},
        {"read, flag 2, channel of letters", Read("<Flag>2</Flag><Ch>x</Ch>"), ReadAnswer, "Read/0/-1",
         "读卡成功，卡号为：M0001"},
        {"read, type with blanks", "<R type=\" \tReadMemberCard\r\n\"><a/><b> 1 </b></R>", ReadAnswer, "Read/1/-1",
         "读卡成功，卡号为：M0001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteState(StateFile, Card);
        ClearLog();
        EXPECT_EQ(Send(c.Request), c.Answer);
        EXPECT_EQ(LastCall(), c.LastCall);
        Lines log = ReceivedLog(c.Request);
        log.push_back(c.OutcomeLine);
        EXPECT_EQ(LogLines(), log);
        if (c.LastCall.starts_with("Write")) {
            EXPECT_EQ(State(StateFile, "Card", "CardNo"), "C100");
            EXPECT_EQ(State(StateFile, "Card", "Text2") + State(StateFile, "Card", "Text3")
                          + State(StateFile, "Card", "Text4"),
                      "twothreefour");
        }
    }
}

TEST_F(MemberRequestTest, ReadCardNumberKeepsOnlyLettersAndDigits)
{
    const std::pair<std::string, std::string> cases[] = {
        {"12-34 AB", "1234AB"}, {" -./:", ""}, {"ab\t张9z", "ab9z"}};
    for (const auto& [device, clean] : cases) {
        SCOPED_TRACE(device);
        WriteState(StateFile, "[Card]\r\nCardNo=" + device + "\r\n");
        ClearLog();
        const std::string request = Read("<Flag>0</Flag>");
        EXPECT_EQ(Send(request), Answer("200", "读卡成功", clean));
        Lines log = ReceivedLog(request);
        log.push_back("读卡成功，卡号为：" + clean);
        EXPECT_EQ(LogLines(), log);
    }
}

TEST_F(MemberRequestTest, PasswordGoesLastInTheAnswerAndNeverIntoTheLog)
{
    const std::string answer = Send(Read("<Flag>1</Flag>"));
    EXPECT_TRUE(answer.ends_with("<Password>S3cret</Password></DoorResponse>" + std::string(1, '\0'))) << answer;
    EXPECT_EQ(Send(Write("C200")), Answer("200", "写卡成功", "C200")) << "a write answers no password";
    ClearLog();
    EXPECT_NE(Send(Read("<Flag>1</Flag>")).find("S3cret"), std::string::npos);
    EXPECT_EQ(LogText().find("S3cret"), std::string::npos) << LogText();
}

TEST_F(MemberRequestTest, FailuresAreAnsweredWith500)
{
    struct Case {
        std::string Name;
        std::string State;
        bool Device;
        std::string Request;
        std::string Answer;
        std::string OutcomeLine;
    };
    const std::string failedWrite = Answer("500", "写卡失败", "C100");
    const std::string failedRead = Answer("500", "读卡失败", "");
    const std::vector<Case> cases = {
        {"write, device fails", "[Device]\r\nResult=0\r\n", true, Write("C100"), failedWrite, "写卡失败,卡号为:C100"},
        {"read, no card", "[Card]\r\nPresent=0\r\n", true, Read("<Flag>1</Flag>"), failedRead, "读卡失败"},
        {"read, not connected", "[Device]\r\nConnected=0\r\n", true, Read("<Flag>1</Flag>"), failedRead, "读卡失败"},
        {"write, no device", "", false, Write("C100"), failedWrite, "写卡失败,卡号为:C100"},
        {"read, no device", "", false, Read("<Flag>1</Flag>"), failedRead, "读卡失败"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteState(StateFile, c.State + Card);
        MemberContext.Device = c.Device ? std::make_shared<TSimulatedMember>(Dir.File(StateFile)) : nullptr;
        ClearLog();
        EXPECT_EQ(Send(c.Request), c.Answer);
        Lines log = ReceivedLog(c.Request);
        log.push_back(c.OutcomeLine);
        EXPECT_EQ(LogLines(), log);
        EXPECT_EQ(State(StateFile, "Card", "CardNo"), "M-0001");
    }
}

// Whatever the card or the request holds, the answer is a document whose elements hold exactly it.
TEST_F(MemberRequestTest, ValuesArriveEscapedAndComeBackExactly)
{
    WriteState(StateFile, "[Card]\r\nCardNo=1\r\nPassword=p&w<d>\r\nExpireDate=]]>\r\n"
                          "GuestName=A & B </GuestName><Password>forged\r\nScore=\"5\"\r\n");
    const std::string answer = Send(Read("<Flag>1</Flag>"));
    pugi::xml_document document;
    ASSERT_TRUE(document.load_buffer(answer.data(), answer.size() - 1)) << answer;
    std::vector<std::pair<std::string, std::string>> elements;
    for (const pugi::xml_node& element : document.child("DoorResponse").children())
        elements.emplace_back(element.name(), element.text().get());
    EXPECT_EQ(elements, (std::vector<std::pair<std::string, std::string>>{
                            {"RequestID", ""},
                            {"ResultCode", "200"},
                            {"ResultMessage", "读卡成功"},
                            {"CardNo", "1"},
                            {"ExpireDate", "]]>"},
                            {"GuestName", "A & B </GuestName><Password>forged"},
                            {"Score", "\"5\""},
                            {"Password", "p&w<d>"},
                        }));

    // The request's card number, entities resolved, goes to the device and back escaped again.
    EXPECT_EQ(Send(Write("a&amp;b&lt;c")), Answer("200", "写卡成功", "a&amp;b&lt;c"));
    EXPECT_EQ(State(StateFile, "Card", "CardNo"), "a&b<c");
}

TEST_F(MemberRequestTest, RequestsThatCannotBeReadGetNoAnswerAndReachNoDevice)
{
    const std::string requests[] = {
        "",
        "WriteMemberCard",
        "<Request type=\"WriteMemberCard\">",
        "<Request type=\"WriteMemberCard\"><a/><b>C1</b><c/><d/></Request>",
        Read(""),
        Read("<Flag>one</Flag>"),
        Read("<Flag>1.0</Flag>"),
        Read("<Flag></Flag><Ch>11</Ch>"),
        "<Request type=\"readmembercard\"><a/><b>1</b></Request>",
        "<Request type=\"ReadCard\"><a/><b>1</b></Request>",
        "<Request><a/><b>1</b></Request>",
    };
    for (const std::string& request : requests) {
        SCOPED_TRACE(request);
        ClearLog();
        EXPECT_EQ(Send(request), "");
        EXPECT_EQ(LogLines(), ReceivedLog(request));
    }
    EXPECT_EQ(LastCall(), "<absent>/<absent>/<absent>");
}

} // namespace
