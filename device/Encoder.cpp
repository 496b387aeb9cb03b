#include "device/Encoder.h"

#include <algorithm>

#include "base/CodePage.h"
#include "hotellock/HotelLock.h"

namespace {

using Words5 = std::array<uint16_t, 5>;
using Words9 = std::array<uint16_t, 9>;

constexpr size_t HotelCodeLength = 40;

} // namespace

bool Encoder::Unreached(int16_t code)
{
    // rlMakeCardMachineConn, rlComProtOpenError, rlPortUseingError, rlCorrespondenceError.
    return code == -2 || code == -6 || code == -11 || code == -12;
}

std::optional<std::string> Encoder::HotelCode(std::string_view text)
{
    std::string code = CodePage::FromUtf8(text);
    if (code.size() != HotelCodeLength)
        return std::nullopt;
    return code;
}

int16_t Encoder::Open(std::string_view hotelCode)
{
    std::array<char, 256> buffer{};
    hotelCode.copy(buffer.data(), std::min(hotelCode.size(), buffer.size() - 1));
    return EncodeA0(buffer.data());
}

int16_t Encoder::Close()
{
    return EncodeExit();
}

int16_t Encoder::MakeGuestCard(uint16_t room, bool isCopy, const std::array<uint16_t, 6>& start,
                               const std::array<uint16_t, 6>& end, std::array<uint16_t, 4>& serial)
{
    std::array<uint16_t, 7> roomWords{room};
    std::array<uint16_t, 6> startWords = start, endWords = end;
    Words9 serialWords{}, unset4{}, unset8{};
    Words5 unset2{}, unset5{}, unset9{};
    const int16_t result = ::MakeGuestCard(serialWords.data(), unset2.data(), 0, unset4.data(), unset5.data(),
                                           roomWords.data(), isCopy ? 1 : 0, unset8.data(), unset9.data(),
                                           startWords.data(), endWords.data());
    if (result == Ok)
        std::copy_n(serialWords.begin(), serial.size(), serial.begin());
    return result;
}

int16_t Encoder::ReadCard(TEncoderCard& card)
{
    Words9 serial{}, unset4{}, unset8{};
    Words5 unset2{}, unset5{}, unset9{};
    std::array<uint16_t, 7> room{};
    uint16_t unset3 = 0;
    const int16_t result = ::ReadCard(serial.data(), unset2.data(), &unset3, unset4.data(), unset5.data(),
                                      room.data(), &card.Copy, unset8.data(), unset9.data(), card.Start.data(),
                                      card.End.data());
    std::copy_n(serial.begin(), card.Serial.size(), card.Serial.begin());
    card.Room = room[0];
    return result;
}

int16_t Encoder::ClearCard()
{
    Words9 buffer{};
    return ClearCardData(buffer.data());
}
