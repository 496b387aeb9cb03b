// The encoder library's five calls over TFakeEncoder. Every buffer is read or written in full,
// so the sanitizer build catches a caller whose buffers are too short.
#include "FakeHotelLock.h"

#include <algorithm>
#include <cstring>

#include "hotellock/HotelLock.h"

TFakeEncoder FakeEncoder;

namespace {

void CheckZero(const unsigned short* words, size_t count)
{
    if (!std::all_of(words, words + count, [](unsigned short w) { return w == 0; }))
        FakeEncoder.UnsetArgumentsZero = false;
}

// Fills all nine words like a real encoder would: the serial in words 0..3, noise after it.
void HandBackSerial(unsigned short* cardNo)
{
    std::copy(FakeEncoder.Serial.begin(), FakeEncoder.Serial.end(), cardNo);
    std::fill(cardNo + 4, cardNo + 9, 0xEEEE);
}

} // namespace

short EncodeA0(char* hotelCode)
{
    FakeEncoder.Calls.push_back("EncodeA0");
    std::memcpy(FakeEncoder.HotelCode.data(), hotelCode, FakeEncoder.HotelCode.size());
    return FakeEncoder.OpenResult;
}

short EncodeExit()
{
    FakeEncoder.Calls.push_back("EncodeExit");
    return FakeEncoder.ExitResult;
}

short MakeGuestCard(unsigned short* cardNo, unsigned short* reserved2, unsigned short reserved3,
                    unsigned short* reserved4, unsigned short* reserved5, unsigned short* room,
                    unsigned short copyFlag, unsigned short* reserved8, unsigned short* reserved9,
                    unsigned short* start, unsigned short* end)
{
    FakeEncoder.Calls.push_back("MakeGuestCard");
    CheckZero(cardNo, 9);
    CheckZero(reserved2, 5);
    CheckZero(&reserved3, 1);
    CheckZero(reserved4, 9);
    CheckZero(reserved5, 5);
    CheckZero(reserved8, 9);
    CheckZero(reserved9, 5);
    std::copy(room, room + 7, FakeEncoder.Room.begin());
    FakeEncoder.CopyFlag = copyFlag;
    std::copy(start, start + 6, FakeEncoder.Start.begin());
    std::copy(end, end + 6, FakeEncoder.End.begin());
    if (FakeEncoder.MakeResult == 1)
        HandBackSerial(cardNo);
    return FakeEncoder.MakeResult;
}

short ReadCard(unsigned short* cardNo, unsigned short* reserved2, unsigned short* reserved3,
               unsigned short* reserved4, unsigned short* reserved5, unsigned short* room,
               unsigned short* copyFlag, unsigned short* reserved8, unsigned short* reserved9,
               unsigned short* start, unsigned short* end)
{
    FakeEncoder.Calls.push_back("ReadCard");
    CheckZero(cardNo, 9);
    std::fill(reserved2, reserved2 + 5, 0xEEEE);
    *reserved3 = 0xEEEE;
    std::fill(reserved4, reserved4 + 9, 0xEEEE);
    std::fill(reserved5, reserved5 + 5, 0xEEEE);
    std::fill(room, room + 7, 0xEEEE);
    *copyFlag = 0xEEEE;
    std::fill(reserved8, reserved8 + 9, 0xEEEE);
    std::fill(reserved9, reserved9 + 5, 0xEEEE);
    std::fill(start, start + 6, 0xEEEE);
    std::fill(end, end + 6, 0xEEEE);
    if (FakeEncoder.ReadResult == 1)
        HandBackSerial(cardNo);
    return FakeEncoder.ReadResult;
}

short ClearCardData(unsigned short* buffer)
{
    FakeEncoder.Calls.push_back("ClearCardData");
    std::fill(buffer, buffer + 9, 0);
    return FakeEncoder.ClearResult;
}
