#include "device/HotelDoorlock.h"

#include <array>

#include "base/CodePage.h"
#include "base/ControlText.h"
#include "base/Log.h"
#include "device/CardNumber.h"
#include "device/EncoderWords.h"
#include "device/Option.h"
#include "device/ResultMessage.h"
#include "hotellock/HotelLock.h"

namespace {

constexpr int16_t ResultOk = 1;
constexpr size_t HotelCodeLength = 40;

constexpr std::string_view IssueFailed = "发卡失败：";
constexpr std::string_view ReadFailed = "读卡失败：";
constexpr std::string_view EraseFailed = "销卡失败：";

using Words5 = std::array<uint16_t, 5>;
using Words9 = std::array<uint16_t, 9>;

} // namespace

THotelDoorlock::THotelDoorlock(std::string dataDir, std::shared_ptr<const TOption> option,
                               std::shared_ptr<TLog> log, std::function<void()> optionDialog)
    : DataDir_(std::move(dataDir)), Option_(std::move(option)), Log_(std::move(log)),
      OptionDialog_(std::move(optionDialog))
{
}

void THotelDoorlock::ShowOptionDialog()
{
    if (OptionDialog_)
        OptionDialog_();
}

bool THotelDoorlock::OpenPort()
{
    // The library counts the code in bytes of the 8-bit text it receives.
    const std::string code = CodePage::FromUtf8(Option_->Sn);
    if (code.size() != HotelCodeLength) {
        Log_->WriteLine("酒店序列号不正确");
        return false;
    }
    std::array<char, 256> buffer{};
    code.copy(buffer.data(), buffer.size() - 1);
    const int16_t result = EncodeA0(buffer.data());
    if (result != ResultOk) {
        Log_->WriteLine("系统初始化失败: " + GetResultMessage(result));
        return false;
    }
    Log_->WriteLine("系统初始化成功");
    return true;
}

void THotelDoorlock::Beep() {}

bool THotelDoorlock::ClosePort()
{
    EncodeExit();
    return true;
}

bool THotelDoorlock::IssueCard(const std::string&, const std::string&, const std::string&,
                               const std::string& roomCode, const std::string&, TDateTime startTime,
                               TDateTime endTime, bool isCopy, int64_t& cardNo)
{
    const std::optional<uint16_t> roomWord = RoomWord(roomCode);
    if (!roomWord) {
        Log_->WriteLine(std::string(IssueFailed) + "房间号" + EscapeControls(roomCode, TLineBreaks::Escape)
                        + "不是0到65535的整数");
        return false;
    }
    // Wipe whatever is on the card first; the issue goes on whatever this answers.
    Words9 wipe{};
    ClearCardData(wipe.data());

    std::array<uint16_t, 6> start = TimeWords(startTime);
    std::array<uint16_t, 6> end = TimeWords(endTime);
    std::array<uint16_t, 7> room{*roomWord};
    Words9 serial{}, unset4{}, unset8{};
    Words5 unset2{}, unset5{}, unset9{};
    const int16_t result =
        MakeGuestCard(serial.data(), unset2.data(), 0, unset4.data(), unset5.data(), room.data(),
                      isCopy ? 1 : 0, unset8.data(), unset9.data(), start.data(), end.data());
    if (result != ResultOk) {
        LogFailure(IssueFailed, result);
        return false;
    }
    return TakeCard(serial.data(), "发卡成功,卡号为:", IssueFailed, cardNo);
}

bool THotelDoorlock::ReadCard(int64_t& cardNo)
{
    Words9 serial{}, unset4{}, unset8{};
    Words5 unset2{}, unset5{}, unset9{};
    std::array<uint16_t, 7> room{};
    std::array<uint16_t, 6> start{}, end{};
    uint16_t unset3 = 0, copy = 0;
    const int16_t result = ::ReadCard(serial.data(), unset2.data(), &unset3, unset4.data(),
                                      unset5.data(), room.data(), &copy, unset8.data(), unset9.data(),
                                      start.data(), end.data());
    if (result != ResultOk) {
        LogFailure(ReadFailed, result);
        return false;
    }
    return TakeCard(serial.data(), "读卡成功,卡号为:", ReadFailed, cardNo);
}

bool THotelDoorlock::EraseCard()
{
    Words9 buffer{};
    const int16_t result = ClearCardData(buffer.data());
    if (result != ResultOk) {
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
        Log_->WriteLine(std::string(failurePrefix) + "卡号" + text + "超出64位整数范围");
        return false;
    }
    Beep();
    cardNo = *number;
    Log_->WriteLine(std::string(successPrefix) + text + "," + std::to_string(*number));
    return true;
}

void THotelDoorlock::LogFailure(std::string_view failurePrefix, int16_t code) const
{
    Log_->WriteLine(std::string(failurePrefix) + GetResultMessage(code));
}
