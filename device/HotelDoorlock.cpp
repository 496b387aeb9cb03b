#include "device/HotelDoorlock.h"

#include <array>

#include "base/ControlText.h"
#include "base/Log.h"
#include "device/CardNumber.h"
#include "device/Encoder.h"
#include "device/EncoderWords.h"
#include "device/ResultMessage.h"
#include "settings/OperatorSettings.h"

namespace {

constexpr std::string_view IssueFailed = "发卡失败：";
constexpr std::string_view ReadFailed = "读卡失败：";
constexpr std::string_view EraseFailed = "销卡失败：";

} // namespace

THotelDoorlock::THotelDoorlock(std::string dataDir, std::shared_ptr<const TOperatorSettings> option,
                               std::shared_ptr<TLog> log, std::function<void()> optionDialog)
    : DataDir_(std::move(dataDir)), Option_(std::move(option)), Log_(std::move(log)),
      OptionDialog_(std::move(optionDialog))
{
}

void THotelDoorlock::ShowOptionDialog()
{
    // Calling an empty std::function throws, hence the test.
    if (OptionDialog_)
        OptionDialog_();
}

bool THotelDoorlock::OpenPort()
{
    // A failed open leaves the encoder as the library has it, which is not open for us.
    Open_ = false;
    ForgetFailure();
    const std::optional<std::string> code = Encoder::HotelCode(Option_->Sn());
    if (!code) {
        Fail("", "酒店序列号不正确");
        return false;
    }
    const int16_t result = Heard(Encoder::Open(*code));
    if (result != Encoder::Ok) {
        LogFailure("系统初始化失败: ", result);
        return false;
    }
    Open_ = true;
    Log_->WriteLine("系统初始化成功");
    return true;
}

bool THotelDoorlock::IsOpen() const
{
    return Open_;
}

void THotelDoorlock::Beep() {}

bool THotelDoorlock::ClosePort()
{
    // Cleared before the library call, so a concurrent IsOpen does not report open while the
    // encoder is being closed.
    Open_ = false;
    Encoder::Close();
    return true;
}

bool THotelDoorlock::IssueCard(const std::string&, const std::string&, const std::string&,
                               const std::string& roomCode, const std::string&, TDateTime startTime,
                               TDateTime endTime, bool isCopy, int64_t& cardNo)
{
    ForgetFailure();
    const std::optional<uint16_t> room = RoomWord(roomCode);
    if (!room) {
        Fail(IssueFailed, "房间号" + EscapeControls(roomCode, TLineBreaks::Escape) + "不是0到65535的整数");
        return false;
    }
    // Wipe whatever is on the card first; the issue goes on whatever this answers.
    Heard(Encoder::ClearCard());
    std::array<uint16_t, 4> serial{};
    const int16_t result =
        Heard(Encoder::MakeGuestCard(*room, isCopy, TimeWords(startTime), TimeWords(endTime), serial));
    if (result != Encoder::Ok) {
        LogFailure(IssueFailed, result);
        return false;
    }
    return TakeCard(serial.data(), "发卡成功,卡号为:", IssueFailed, cardNo);
}

bool THotelDoorlock::ReadCard(int64_t& cardNo)
{
    TCardContents card;
    if (!ReadCardContents(card))
        return false;
    cardNo = card.CardNo;
    return true;
}

bool THotelDoorlock::ReadCardContents(TCardContents& contents)
{
    ForgetFailure();
    TEncoderCard card;
    const int16_t result = Heard(Encoder::ReadCard(card));
    if (result != Encoder::Ok) {
        LogFailure(ReadFailed, result);
        return false;
    }
    int64_t cardNo = 0;
    if (!TakeCard(card.Serial.data(), "读卡成功,卡号为:", ReadFailed, cardNo))
        return false;
    contents = TCardContents{};
    contents.CardNo = cardNo;
    const std::optional<TDateTime> start = TimeFromWords(card.Start);
    const std::optional<TDateTime> end = TimeFromWords(card.End);
    // A blank card reads as zeros: no room, no stay.
    if (start && end) {
        contents.HasStay = true;
        contents.RoomCode = std::to_string(card.Room);
        contents.StartTime = *start;
        contents.EndTime = *end;
        contents.IsCopy = card.Copy != 0;
    }
    return true;
}

bool THotelDoorlock::EraseCard()
{
    ForgetFailure();
    const int16_t result = Heard(Encoder::ClearCard());
    if (result != Encoder::Ok) {
        LogFailure(EraseFailed, result);
        return false;
    }
    Beep();
    Log_->WriteLine("销卡成功");
    return true;
}

std::string THotelDoorlock::GetResultMessage(int16_t code) const
{
    return ReadResultMessage(DataDir_, code);
}

bool THotelDoorlock::TakeCard(const uint16_t* serial, std::string_view successPrefix,
                              std::string_view failurePrefix, int64_t& cardNo)
{
    const std::string text = CardText(serial);
    const auto number = CardNumberFromText(text);
    if (!number) {
        // Reporting a wrapped or truncated number would hand the PMS a card that is not this one.
        Fail(failurePrefix, "卡号" + text + "超出64位整数范围");
        return false;
    }
    Beep();
    cardNo = *number;
    Log_->WriteLine(std::string(successPrefix) + text + "," + std::to_string(*number));
    return true;
}

std::string THotelDoorlock::LastFailure() const
{
    return LastFailure_;
}

std::string THotelDoorlock::NotAnswering() const
{
    std::lock_guard lock(NotAnsweringMutex_);
    return NotAnswering_;
}

int16_t THotelDoorlock::Heard(int16_t result)
{
    std::string why;
    if (Encoder::Unreached(result)) {
        why = GetResultMessage(result);
        if (why.empty()) // without the message file, still a reason
            why = "结果代码 " + std::to_string(result);
    }
    std::lock_guard lock(NotAnsweringMutex_);
    NotAnswering_ = std::move(why);
    return result;
}

bool THotelDoorlock::FoundNoCard() const
{
    return FoundNoCard_;
}

void THotelDoorlock::ForgetFailure()
{
    LastFailure_.clear();
    FoundNoCard_ = false;
}

void THotelDoorlock::LogFailure(std::string_view failurePrefix, int16_t code)
{
    Fail(failurePrefix, GetResultMessage(code));
    FoundNoCard_ = code == Encoder::NoCard;
}

void THotelDoorlock::Fail(std::string_view failurePrefix, const std::string& why)
{
    // Kept without the prefix, which only the log line carries.
    LastFailure_ = why;
    Log_->WriteLine(std::string(failurePrefix) + why);
}
