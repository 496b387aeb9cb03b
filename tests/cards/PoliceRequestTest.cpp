// Police requests over TCP with the simulated police device.
#include "KindServer.h"
#include "support/LogText.h"

#include <pugixml.hpp>

namespace {

using Lines = std::vector<std::string>;

const std::string StateFile = "PoliceSim.ini";
const std::string Empty = std::string("<PoliceResponse></PoliceResponse>") + '\0';

std::string Guest(const std::string& genderId, const std::string& name = "张三")
{
    return "[Guest]\r\nPresent=1\r\nRoomNo=0301\r\nEnterTime=2024-05-01 14:00:00\r\nIdCardNo=110101199001021234\r\n"
           "Name=" + name + "\r\nNationality=汉\r\nGenderID=" + genderId + "\r\nCountryCode=CHN\r\nProvinceCode=11\r\n"
           "Address=北京市东城区\r\nBirthday=1990-01-02\r\n";
}

/// The received-request entry and the answer's entry, as log lines.
Lines AnsweredLog(const std::string& request, const std::string& answer)
{
    Lines log = ReceivedLog(request);
    const Lines answered = EntryWithLines("返回结果: ", answer.substr(0, answer.size() - 1));
    log.insert(log.end(), answered.begin(), answered.end());
    return log;
}

using PoliceRequestTest = PoliceServer;

TEST_F(PoliceRequestTest, AnswersTheGuestRecordWhateverTheRequest)
{
    struct Case {
        std::string GenderID;
        std::string SalutationID;
    };
    const Case cases[] = {{"1", "2"}, {"0", "1"}, {"-1", "0"}, {"2147483647", "2147483648"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.GenderID);
        WriteState(StateFile, Guest(c.GenderID) + "IdCardTypeID=99\r\n");
        ClearLog();
        const std::string request = "<Request type=\"Anything\"/>";
        const std::string answer =
            "<PoliceResponse><Guest><RoomNo>0301</RoomNo><EnterTime>2024-05-01 14:00:00</EnterTime>"
            "<IdCardTypeID>11</IdCardTypeID><IdCardNo>110101199001021234</IdCardNo><Name>张三</Name>"
            "<Nationality>汉</Nationality><GenderID>" + c.GenderID + "</GenderID><SalutationID>" + c.SalutationID
            + "</SalutationID><CountryCode>CHN</CountryCode><ProvinceCode>11</ProvinceCode>"
              "<Address>北京市东城区</Address><Birthday>1990-01-02</Birthday></Guest></PoliceResponse>"
            + '\0';
        EXPECT_EQ(Send(request), answer);
        EXPECT_EQ(LogLines(), AnsweredLog(request, answer));
    }
}

TEST_F(PoliceRequestTest, WithoutARecordTheAnswerIsEmpty)
{
    const std::string requests[] = {"", "not XML", "<Request type=\"GetGuest\"/>", std::string("\x01\x1b[2J", 5)};
    for (const bool device : {true, false}) {
        WriteState(StateFile, Guest("1") + "Present=0\r\n");
        PoliceContext.Device = device ? std::make_shared<TSimulatedPolice>(Dir.File(StateFile)) : nullptr;
        for (const std::string& request : requests) {
            SCOPED_TRACE(request);
            ClearLog();
            EXPECT_EQ(Send(request), Empty);
            Lines log = AnsweredLog(request == requests[3] ? "\\x01\\x1B[2J" : request, Empty);
            EXPECT_EQ(LogLines(), log);
        }
    }
}

TEST_F(PoliceRequestTest, GenderThatIsNoWholeNumberGetsNoAnswer)
{
    for (const std::string gender : {"M", "", "1.5"}) {
        SCOPED_TRACE(gender);
        WriteState(StateFile, Guest(gender));
        ClearLog();
        EXPECT_EQ(Send("<Request/>"), "");
        EXPECT_EQ(LogLines(), ReceivedLog("<Request/>"));
    }
}

// A name cannot add elements of its own: the document holds exactly the device's texts.
TEST_F(PoliceRequestTest, ValuesArriveEscapedAndComeBackExactly)
{
    const std::string names[] = {"Tom & Jerry <Inc>", "</Name><IdCardNo>999</IdCardNo><Name>x", "&lt;\"q\""};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        WriteState(StateFile, Guest("1", name));
        const std::string answer = Send("<Request/>");
        pugi::xml_document document;
        ASSERT_TRUE(document.load_buffer(answer.data(), answer.size() - 1)) << answer;
        const pugi::xml_node guest = document.child("PoliceResponse").child("Guest");
        EXPECT_EQ(std::distance(guest.children().begin(), guest.children().end()), 12) << answer;
        EXPECT_STREQ(guest.child("Name").text().get(), name.c_str());
        EXPECT_STREQ(guest.child("IdCardNo").text().get(), "110101199001021234");
        EXPECT_FALSE(guest.child("IdCardNo").next_sibling("IdCardNo")) << answer;
    }
}

} // namespace
