// The FIAS link's records: cut from byte streams, read, written.
#include <gtest/gtest.h>

#include "protocol/FiasFramer.h"
#include "protocol/FiasRecord.h"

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
    EXPECT_EQ(TFiasRecord{"LA"}.Text(), "LA|");
}

} // namespace
