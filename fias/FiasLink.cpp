#include "fias/FiasLink.h"

#include "base/CodePage.h"
#include "base/ControlText.h"
#include "base/Log.h"
#include "fias/FiasKeyRequest.h"

namespace {

/// The field ids the link reads or writes in each record type, as LR tells them.
const std::pair<const char*, const char*> RecordFields[] = {
    {"KR", "KCKTK#RNWSGNG#GAGDDT"},
    {"KD", "KCRNWSG#"},
    {"KZ", "KCRNWSG#"},
    {"KA", "ASKCWSRNG#GAGDDTKTDATICT$2"},
};

bool IsKeyRequest(const std::string& type)
{
    return type == "KR" || type == "KD" || type == "KZ";
}

} // namespace

TFiasLink::TFiasLink(std::string codePage, std::string version, std::shared_ptr<TLog> log,
                     std::function<TDateTime()> now)
    : CodePage_(std::move(codePage)), Version_(std::move(version)), Log_(std::move(log)), Now_(std::move(now))
{
}

std::string TFiasLink::Start()
{
    return Frame(Stamped("LS"));
}

std::vector<TFiasStep> TFiasLink::Feed(std::string_view bytes)
{
    std::vector<TFiasStep> steps;
    if (Closed_)
        return steps;
    for (const std::string& record : Framer_.Feed(bytes)) {
        Take(record, steps);
        if (Closed_)
            break;
    }
    return steps;
}

std::string TFiasLink::End()
{
    return Frame(Stamped("LE"));
}

std::string TFiasLink::Answer(const TFiasRecord& record)
{
    return Frame(record);
}

std::vector<TFiasRecord> TFiasLink::Description() const
{
    std::vector<TFiasRecord> records{Stamped("LD")};
    records.back().Add("V#", Version_).Add("IF", "DL");
    for (const auto& [type, fields] : RecordFields) {
        records.push_back({"LR", {}});
        records.back().Add("RI", type).Add("FL", fields);
    }
    records.push_back(Stamped("LA"));
    return records;
}

void TFiasLink::Take(const std::string& bytes, std::vector<TFiasStep>& steps)
{
    const std::string text = CodePage::ToUtf8(bytes, CodePage_);
    Log_->WriteLine("FIAS 收到记录: " + ContinuationLines(text));
    const std::optional<TFiasRecord> record = TFiasRecord::Parse(text);
    if (!record) {
        Log_->WriteLine("FIAS 记录无法识别，已忽略");
        return;
    }
    if (record->Type == "LS") {
        for (const TFiasRecord& answer : Description())
            steps.push_back({TFiasStep::TKind::Send, Frame(answer), {}});
    } else if (record->Type == "LE") {
        Log_->WriteLine("FIAS 对方结束链路，断开连接");
        steps.push_back({TFiasStep::TKind::Close, {}, {}});
        Closed_ = true;
    } else if (IsKeyRequest(record->Type)) {
        steps.push_back({TFiasStep::TKind::Carry, {}, *record});
    } else if (record->Type != "LA") {
        Log_->WriteLine("FIAS 记录类型 " + EscapeControls(record->Type, TLineBreaks::Escape) + " 不处理，已忽略");
    }
}

std::string TFiasLink::Frame(const TFiasRecord& record)
{
    const std::string text = record.Text();
    Log_->WriteLine("FIAS 发送记录: " + ContinuationLines(text));
    return '\x02' + CodePage::FromUtf8(text, CodePage_) + '\x03';
}

TFiasRecord TFiasLink::Stamped(const char* type) const
{
    const TDateTime now = Now_();
    TFiasRecord record{type, {}};
    record.Add("DA", FiasDate(now)).Add("TI", FiasTime(now));
    return record;
}
