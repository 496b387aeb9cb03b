// One connection of the FIAS link, fed byte streams: the handshake, what it carries out, what it
// logs, and the peer's code page. No sockets.
#include <gtest/gtest.h>

#include "base/CodePage.h"
#include "fias/FiasLink.h"
#include "store/LogFile.h"
#include "support/LogText.h"
#include "support/TempDir.h"

namespace {

using Lines = std::vector<std::string>;

std::string Framed(const std::string& text)
{
    return "\x02" + text + "\x03";
}

/// Each step as one line: "send <text>", "carry <record>", "close".
Lines Describe(const std::vector<TFiasStep>& steps)
{
    Lines lines;
    for (const TFiasStep& step : steps) {
        if (step.Kind == TFiasStep::TKind::Send) {
            EXPECT_EQ(step.Bytes.front(), '\x02');
            EXPECT_EQ(step.Bytes.back(), '\x03');
            lines.push_back("send " + step.Bytes.substr(1, step.Bytes.size() - 2));
        } else if (step.Kind == TFiasStep::TKind::Carry) {
            lines.push_back("carry " + step.Request.Text());
        } else {
            lines.push_back("close");
        }
    }
    return lines;
}

const Lines Description = {
    "send LD|DA201214|TI131253|V#2.5.0|IFDL|",
    "send LR|RIKR|FLKCKTK#RNWSGNG#GAGDDT|",
    "send LR|RIKD|FLKCRNWSG#|",
    "send LR|RIKZ|FLKCRNWSG#|",
    "send LR|RIKA|FLASKCWSRNG#GAGDDTKTDATICT$2|",
    "send LA|DA201214|TI131253|",
};

class FiasLinkTest : public ::testing::Test {
protected:
    TFiasLink Link(const std::string& codePage = "UTF-8")
    {
        const TDateTime now = *ParseDateTime("2020-12-14 13:12:53");
        return TFiasLink(codePage, "2.5.0", Log, [now] { return now; });
    }

    /// What the pieces call for, fed one after the other.
    static Lines Run(TFiasLink& link, const std::vector<std::string>& pieces)
    {
        Lines steps;
        for (const std::string& piece : pieces)
            for (std::string& line : Describe(link.Feed(piece)))
                steps.push_back(std::move(line));
        return steps;
    }

    Lines Logged() const { return LogFileMessages(Log->FileName()); }

    TempDir Dir;
    const std::shared_ptr<TLogFile> Log = std::make_shared<TLogFile>(Dir.File("link.LOG"));
};

TEST_F(FiasLinkTest, AnswersTheStreamStepByStep)
{
    const std::string kr = Framed("KR|RN206|GD201216|");
    const std::string big(TFiasFramer::MaxRecord + 1, 'x');
    struct Case {
        const char* what;
        std::vector<std::string> pieces;
        Lines steps;
    };
    std::vector<Case> cases = {
        {"a key request, split across reads", {"\x02KR|RN2", "06|GD2012", "16|\x03"}, {"carry KR|RN206|GD201216|"}},
        {"several in one read, noise between",
         {"\r\n" + kr + "junk" + Framed("KD|KC1|") + "\x03" + Framed("KZ|")},
         {"carry KR|RN206|GD201216|", "carry KD|KC1|", "carry KZ|"}},
        {"LA and records of other types need nothing", {Framed("LA|") + Framed("XY|A1|") + Framed("K|") + kr},
         {"carry KR|RN206|GD201216|"}},
        {"an over-long record is dropped, the link goes on", {"\x02" + big, "\x03", kr}, {"carry KR|RN206|GD201216|"}},
        {"LE closes, and what follows is not read", {kr + Framed("LE|") + kr, kr}, {"carry KR|RN206|GD201216|", "close"}},
    };
    Case handshake{"LS is answered with the description, in its place", {kr + Framed("LS|DA201214|TI131250|") + kr}, {}};
    handshake.steps.push_back("carry KR|RN206|GD201216|");
    handshake.steps.insert(handshake.steps.end(), Description.begin(), Description.end());
    handshake.steps.push_back("carry KR|RN206|GD201216|");
    cases.push_back(handshake);

    for (const Case& c : cases) {
        TFiasLink link = Link();
        EXPECT_EQ(Run(link, c.pieces), c.steps) << c.what;
    }
}

TEST_F(FiasLinkTest, LogsEveryRecordAndWhatItIgnores)
{
    TFiasLink link = Link();
    EXPECT_EQ(link.Start(), Framed("LS|DA201214|TI131253|"));
    link.Feed(Framed("XY|A1|") + Framed("no record") + Framed("KR|GNa\rb|"));
    TFiasRecord answer{"KA", {}};
    answer.Add("AS", "OK");
    EXPECT_EQ(link.Answer(answer), Framed("KA|ASOK|"));
    link.Feed(Framed("LE|"));

    Lines expected = EntryWithLines("FIAS 发送记录: ", "LS|DA201214|TI131253|");
    for (const Lines& lines : {EntryWithLines("FIAS 收到记录: ", "XY|A1|"), Lines{"FIAS 记录类型 XY 不处理，已忽略"},
                               EntryWithLines("FIAS 收到记录: ", "no record"), Lines{"FIAS 记录无法识别，已忽略"},
                               EntryWithLines("FIAS 收到记录: ", "KR|GNa\rb|"),
                               EntryWithLines("FIAS 发送记录: ", "KA|ASOK|"), EntryWithLines("FIAS 收到记录: ", "LE|"),
                               Lines{"FIAS 对方结束链路，断开连接"}})
        expected.insert(expected.end(), lines.begin(), lines.end());
    EXPECT_EQ(Logged(), expected);
}

TEST_F(FiasLinkTest, SpeaksThePeersCodePage)
{
    // The second byte of 亅 in GBK is '|': the text must be decoded before it is split into fields.
    const std::string name = "张亅三";
    const std::string gbkName = CodePage::FromUtf8(name, "GBK");
    ASSERT_NE(gbkName.find('|'), std::string::npos);

    TFiasLink link = Link("GBK");
    const std::vector<TFiasStep> steps = link.Feed("\x02KR|GN" + gbkName + "|RN206|\x03");
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].Request.Field("GN"), name);
    EXPECT_EQ(steps[0].Request.Field("RN"), "206");

    TFiasRecord answer{"KA", {}};
    answer.Add("CT", "发卡成功");
    EXPECT_EQ(link.Answer(answer), "\x02KA|CT" + CodePage::FromUtf8("发卡成功", "GBK") + "|\x03");
    EXPECT_EQ(Logged().back(), "\tKA|CT发卡成功|");
}

} // namespace
