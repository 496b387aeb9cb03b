// The FIAS link's records: cut from byte streams, read, written.
#include <gtest/gtest.h>

#include "cards/RequestError.h"
#include "fias/FiasFramer.h"
#include "fias/FiasKeyRequest.h"
#include "fias/FiasRecord.h"

namespace {

using namespace std::string_literals;
using Texts = std::vector<std::string>;

TEST(FiasFramer, CutsRecordsFromAnyPiecesOfTheStream)
{
    const std::string big(TFiasFramer::MaxRecord, 'x');
    struct Case {
        const char* what;
        std::vector<std::string> pieces;
        Texts records;
    };
    const Case cases[] = {
        {"one record", {"\x02LA|DA201214|TI131253|\x03"}, {"LA|DA201214|TI131253|"}},
        {"bytes outside records", {"noise\r\n\x03\x02LS|\x03 more\x02LA|\x03tail"}, {"LS|", "LA|"}},
        {"split across reads", {"\x02KR|R", "N206|", "\x03"}, {"KR|RN206|"}},
        {"byte by byte", {"\x02", "L", "A", "|", "\x03"}, {"LA|"}},
        {"several in one read", {"\x02LS|\x03\x02LA|\x03\x02LE|\x03"}, {"LS|", "LA|", "LE|"}},
        {"an STX starts afresh", {"\x02KR|RN1\x02KR|RN2|\x03"}, {"KR|RN2|"}},
        {"empty record", {"\x02\x03"}, {""}},
        {"not finished", {"\x02KR|RN206|"}, {}},
        {"as long as may be", {"\x02" + big + "\x03"}, {big}},
        {"too long: dropped to the next STX", {"\x02" + big + "y\x03", "\x02LA|\x03"}, {"LA|"}},
        {"too long in pieces", {"\x02" + big, "y", "\x03LE|\x03", "\x02LA|\x03"}, {"LA|"}},
    };
    for (const Case& c : cases) {
        TFiasFramer framer;
        Texts records;
        for (const std::string& piece : c.pieces)
            for (std::string& record : framer.Feed(piece))
                records.push_back(std::move(record));
        EXPECT_EQ(records, c.records) << c.what;
    }
}

TEST(FiasRecord, ReadsTypeAndFields)
{
    const std::optional<TFiasRecord> request =
        TFiasRecord::Parse("KR|K#1|KC1|KTN|RN206|WS1|DA201214|DT12:00|G#16400|GA201215|GD201216|TI131253|");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->Type, "KR");
    EXPECT_EQ(request->Field("RN"), "206");
    EXPECT_EQ(request->Field("K#"), "1");
    EXPECT_EQ(request->Field("DT"), "12:00");
    EXPECT_EQ(request->Field("GN"), std::nullopt);
    EXPECT_EQ(request->Fields.size(), 11u);

    struct Case {
        const char* text;
        std::optional<std::string> roomField;
    };
    const Case cases[] = {
        {"KR|RN1|RN2|", "2"},  // of a repeated field the last counts
        {"KR|RN|", ""},        // present and empty
        {"KR||X|RN7", "7"},    // empty and short fields skipped; a last field without '|'
        {"KR|RN1|2|3|", "1"},  // a value holds no '|'
        {"LA", std::nullopt},  // a type alone
        {"LA|", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<TFiasRecord> record = TFiasRecord::Parse(c.text);
        ASSERT_TRUE(record) << c.text;
        EXPECT_EQ(record->Field("RN"), c.roomField) << c.text;
    }
    for (const char* text : {"", "K", "KRRN1|", "K|RN1|", "|RN1|", "K-|", "\x01\x02|"})
        EXPECT_FALSE(TFiasRecord::Parse(text)) << text;
}

TEST(FiasRecord, WritesWhatItReadsAndNoFramingByte)
{
    TFiasRecord answer{"KA", {}};
    answer.Add("AS", "OK").Add("RN", "206").Add("CT", "a|b\x02" "c\x03" "d").Add("$2", "230431712");
    EXPECT_EQ(answer.Text(), "KA|ASOK|RN206|CTa b c d|$2230431712|");
    const std::optional<TFiasRecord> read = TFiasRecord::Parse(answer.Text());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Fields, answer.Fields);
    EXPECT_EQ((TFiasRecord{"LA", {}}.Text()), "LA|");
}

TDateTime At(const char* text)
{
    return ParseDateTime(text).value();
}

TEST(FiasKeyRequest, ReadsTheCardAndTheStay)
{
    const TDateTime now = At("2020-12-14 13:12:53");
    const TDateTime noon = *ParseTimeOfDay("12:00");
    struct Case {
        const char* text;
        const char* checkIn;
        const char* checkOut;
        bool copy;
        int keys;
    };
    const Case cases[] = {
        // Arrival after today: the card opens from that day's start.
        {"KR|K#1|KC1|KTN|RN206|WS1|DA201214|DT12:00|G#16400|GA201215|GD201216|TI131253|", "2020-12-15 00:00:00",
         "2020-12-16 12:00:00", false, 1},
        // Arrival today, past or absent: from now.
        {"KR|RN206|GA201214|GD201216|DT1230|KTD|K#3|", "2020-12-14 13:12:53", "2020-12-16 12:30:00", true, 3},
        {"KR|RN206|GA201101|GD201216|DT123045|", "2020-12-14 13:12:53", "2020-12-16 12:30:45", false, 1},
        {"KR|RN206|GD201216|", "2020-12-14 13:12:53", "2020-12-16 12:00:00", false, 1},
    };
    for (const Case& c : cases) {
        const TFiasKeyRequest request = ReadFiasKeyRequest(*TFiasRecord::Parse(c.text), now, noon);
        EXPECT_EQ(FormatDateTime(request.Card.CheckIn), c.checkIn) << c.text;
        EXPECT_EQ(FormatDateTime(request.Card.CheckOut), c.checkOut) << c.text;
        EXPECT_EQ(request.Card.IsCopy, c.copy) << c.text;
        EXPECT_EQ(request.Keys, c.keys) << c.text;
        EXPECT_EQ(request.Card.FullRoomNo(), "206") << c.text;
    }
    const TFiasKeyRequest named = ReadFiasKeyRequest(*TFiasRecord::Parse("KR|RN0301|WS7|GN张三|GD201216|"), now, noon);
    EXPECT_EQ(named.Card.RegisterId, "7");
    EXPECT_EQ(named.Card.GuestName, "张三");
}

TEST(FiasKeyRequest, SaysWhichFieldIsAtFault)
{
    const std::pair<const char*, const char*> cases[] = {
        {"KR|GD201216|", "缺少字段 RN"},
        {"KR|RN|GD201216|", "缺少字段 RN"},
        {"KR|RN1|", "缺少字段 GD"},
        {"KR|RN1|GD201399|", "字段 GD 无法识别：201399"},
        {"KR|RN1|GD20121|", "字段 GD 无法识别：20121"},
        {"KR|RN1|GD201216|DT25:00|", "字段 DT 无法识别：25:00"},
        {"KR|RN1|GD201216|DT12-00|", "字段 DT 无法识别：12-00"},
        {"KR|RN1|GD201216|GAtoday|", "字段 GA 无法识别：today"},
        {"KR|RN1|GD201216|KTX|", "字段 KT 无法识别：X"},
        {"KR|RN1|GD201216|K#0|", "字段 K# 无法识别：0"},
        {"KR|RN1|GD201216|K#10|", "字段 K# 无法识别：10"},
        {"KR|RN1|GD201216|K#|", "字段 K# 无法识别："},
    };
    for (const auto& [text, fault] : cases) {
        try {
            ReadFiasKeyRequest(*TFiasRecord::Parse(text), At("2020-12-14 13:12:53"), 0.5);
            ADD_FAILURE() << text << " was read";
        } catch (const TRequestError& e) {
            EXPECT_STREQ(e.what(), fault) << text;
        }
    }
}

TEST(FiasKeyRequest, DatesAndTimesOfTheLink)
{
    const TDateTime value = At("2020-12-04 08:05:09");
    EXPECT_EQ(FiasDate(value), "201204");
    EXPECT_EQ(FiasTime(value), "080509");
    for (const char* text : {"", "1200", "12:0", "1:00", "240000", "12:60", "12000", "ab:cd"})
        EXPECT_EQ(ParseTimeOfDay(text).has_value(), std::string(text) == "1200") << text;
}

} // namespace
