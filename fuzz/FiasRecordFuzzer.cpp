// The FIAS link's framing, record reading and link session, on whatever bytes a PMS sends, against
// a plain reading of the rules.
#include <cstdint>
#include <sstream>
#include <vector>

#include "base/Log.h"
#include "fias/FiasFramer.h"
#include "fias/FiasLink.h"
#include "fias/FiasRecord.h"
#include "FuzzSupport.h"

namespace {

// A record is the text after an STX up to the next ETX with no STX before it, when it is at
// most MaxRecord bytes long.
std::vector<std::string> ExpectedRecords(std::string_view bytes)
{
    std::vector<std::string> records;
    for (size_t stx = bytes.find('\x02'); stx != std::string_view::npos; stx = bytes.find('\x02', stx + 1)) {
        const size_t end = bytes.find_first_of("\x02\x03", stx + 1);
        if (end != std::string_view::npos && bytes[end] == '\x03' && end - stx - 1 <= TFiasFramer::MaxRecord)
            records.emplace_back(bytes.substr(stx + 1, end - stx - 1));
    }
    return records;
}

void CheckFraming(std::string_view bytes)
{
    TFiasFramer framer;
    std::vector<std::string> records;
    // In three pieces: a record split across reads is the same record.
    for (size_t piece = 0; piece < 3; ++piece)
        for (std::string& record : framer.Feed(bytes.substr(bytes.size() * piece / 3, bytes.size() * (piece + 1) / 3
                                                                                          - bytes.size() * piece / 3)))
            records.push_back(std::move(record));
    Require(records == ExpectedRecords(bytes), "the records cut differ from the rules'", Printable(bytes));
}

void CheckRecord(std::string_view text)
{
    const std::optional<TFiasRecord> record = TFiasRecord::Parse(text);
    const auto typeCharacter = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    const bool isRecord = text.size() >= 2 && typeCharacter(text[0]) && typeCharacter(text[1])
                          && (text.size() == 2 || text[2] == '|');
    Require(record.has_value() == isRecord, "a text read as a record, or not, against the rules", Printable(text));
    if (!record)
        return;
    std::vector<std::pair<std::string, std::string>> fields;
    std::istringstream rest(std::string(text.substr(std::min<size_t>(3, text.size()))));
    for (std::string field; std::getline(rest, field, '|');)
        if (field.size() >= 2)
            fields.emplace_back(field.substr(0, 2), field.substr(2));
    Require(record->Type == text.substr(0, 2) && record->Fields == fields, "fields read against the rules",
            Printable(text));
    const std::optional<TFiasRecord> again = TFiasRecord::Parse(record->Text());
    Require(again && again->Type == record->Type && again->Fields == record->Fields,
            "a record written and read again is not the same", Printable(text));
}

class TNoLog : public TLog {
public:
    void WriteLine(std::string_view) override {}
};

// What the link does with the records of a stream: each LS answered with six records, each KR,
// KD and KZ carried out, an LE closing the link with nothing after it, everything else ignored.
std::string ExpectedSteps(std::string_view bytes)
{
    std::string steps;
    for (const std::string& record : ExpectedRecords(bytes)) {
        const std::string type = record.substr(0, 2);
        const bool typed = record.size() >= 2 && (record.size() == 2 || record[2] == '|');
        if (!typed)
            continue;
        if (type == "LS")
            steps += "SSSSSS";
        else if (type == "KR" || type == "KD" || type == "KZ")
            steps += "C" + type;
        else if (type == "LE")
            return steps + "E";
    }
    return steps;
}

void CheckLink(std::string_view bytes)
{
    TFiasLink link("UTF-8", "1", std::make_shared<TNoLog>(), [] { return 44000.5; });
    std::string steps;
    for (size_t piece = 0; piece < 3; ++piece) {
        const size_t from = bytes.size() * piece / 3;
        for (const TFiasStep& step : link.Feed(bytes.substr(from, bytes.size() * (piece + 1) / 3 - from))) {
            if (step.Kind == TFiasStep::TKind::Send) {
                const std::string_view inner(step.Bytes.data() + 1, step.Bytes.size() - 2);
                Require(step.Bytes.front() == '\x02' && step.Bytes.back() == '\x03'
                            && inner.find_first_of("\x02\x03") == std::string_view::npos,
                        "a record sent is not framed once", Printable(step.Bytes));
                steps += "S";
            } else if (step.Kind == TFiasStep::TKind::Carry) {
                steps += "C" + step.Request.Type;
            } else {
                steps += "E";
            }
        }
    }
    Require(steps == ExpectedSteps(bytes), "the link's steps differ from the rules'", Printable(bytes));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    CheckFraming(bytes);
    CheckRecord(bytes);
    CheckLink(bytes);
    return 0;
}
