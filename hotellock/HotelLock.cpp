// The five exported calls. Each reads the state file afresh, so the encoder
// can be scripted from outside between any two calls.
#include "hotellock/HotelLock.h"

#include "StateFile.h"
#include "StateValues.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

namespace hotellock {
namespace {

constexpr const char* kEncoder = "Encoder";
constexpr const char* kCard = "Card";
constexpr size_t kHotelCodeBuffer = 256;
constexpr size_t kHotelCodeLength = 40;

bool connected(const StateFile& s) { return readBool(s.get(kEncoder, "Connected"), true); }

// A real encoder takes about a second over a card. Waited outside the lock and before the call
// reads the state it acts on, so a test can hold a caller in a call and change the encoder meanwhile.
// Whether it waited.
bool waitAsAnEncoder(const StateFile& s)
{
    const std::uint32_t ms = readMilliseconds(s.get(kEncoder, "DelayMs"));
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return ms > 0;
}

void waitAsAnEncoder()
{
    waitAsAnEncoder(StateFile(stateFilePath()));
}

// Connected, opened, card present, scripted result: the order a real encoder fails in.
short cardChecks(const StateFile& s)
{
    if (!connected(s) || !readBool(s.get(kEncoder, "Opened"), false))
        return HOTELLOCK_NOT_READY;
    if (!readBool(s.get(kCard, "Present"), true))
        return HOTELLOCK_NO_CARD;
    return readShort(s.get(kEncoder, "Result"), HOTELLOCK_OK);
}

// Runs a call that may change the state, under the lock on a fresh read, so two processes never
// lose each other's changes; the file is written only when the call changed something.
template <typename Call>
short changeState(Call&& call)
{
    const std::string path = stateFilePath();
    StateLock lock(path);
    StateFile state(path);
    const short rc = call(state);
    state.save(); // a failed write still reports what the encoder did
    return rc;
}

void fillWords(unsigned short* out, size_t count, unsigned short value = 0)
{
    if (out != nullptr)
        std::fill_n(out, count, value);
}

void putSerial(unsigned short* cardNo, const StateFile& s)
{
    const auto serial = readSerial(s.get(kCard, "Serial"));
    fillWords(cardNo, 9);
    std::copy(serial.begin(), serial.end(), cardNo);
}

void putTime(unsigned short* out, const std::optional<CardTime>& t)
{
    fillWords(out, 6);
    if (t)
        std::copy(t->begin(), t->end(), out);
}

CardTime takeTime(const unsigned short* in)
{
    CardTime t{};
    std::copy_n(in, t.size(), t.begin());
    return t;
}

} // namespace
} // namespace hotellock

using namespace hotellock;

extern "C" HOTELLOCK_API short HOTELLOCK_CALL EncodeA0(char* hotelCode)
{
    waitAsAnEncoder();
    return changeState([hotelCode](StateFile& s) -> short {
        if (!connected(s))
            return HOTELLOCK_NOT_READY;
        const short scripted = readShort(s.get(kEncoder, "OpenResult"), HOTELLOCK_OK);
        if (scripted != HOTELLOCK_OK)
            return scripted;
        if (hotelCode == nullptr || ::strnlen(hotelCode, kHotelCodeBuffer) != kHotelCodeLength)
            return HOTELLOCK_BAD_PARAMETER;
        // A control character would break the line it is saved on.
        if (std::any_of(hotelCode, hotelCode + kHotelCodeLength,
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
            return HOTELLOCK_BAD_PARAMETER;
        s.set(kEncoder, "Opened", "1");
        s.set(kEncoder, "HotelCode", std::string(hotelCode, kHotelCodeLength));
        return HOTELLOCK_OK;
    });
}

extern "C" HOTELLOCK_API short HOTELLOCK_CALL EncodeExit(void)
{
    // Closing works even on a disconnected encoder, as releasing a port does.
    return changeState([](StateFile& s) -> short {
        s.set(kEncoder, "Opened", "0");
        return HOTELLOCK_OK;
    });
}

extern "C" HOTELLOCK_API short HOTELLOCK_CALL MakeGuestCard(unsigned short* cardNo, unsigned short*,
                                                            unsigned short, unsigned short*,
                                                            unsigned short*, unsigned short* room,
                                                            unsigned short copyFlag, unsigned short*,
                                                            unsigned short*, unsigned short* start,
                                                            unsigned short* end)
{
    waitAsAnEncoder();
    return changeState([=](StateFile& s) -> short {
        if (const short rc = cardChecks(s); rc != HOTELLOCK_OK)
            return rc;
        if (cardNo == nullptr || room == nullptr || start == nullptr || end == nullptr || copyFlag > 1)
            return HOTELLOCK_BAD_PARAMETER;
        const CardTime from = takeTime(start), to = takeTime(end);
        if (!validTime(from) || !validTime(to))
            return HOTELLOCK_BAD_PARAMETER;
        s.set(kCard, "Blank", "0");
        s.set(kCard, "Room", std::to_string(unsigned{room[0]}));
        s.set(kCard, "Start", formatTime(from));
        s.set(kCard, "End", formatTime(to));
        s.set(kCard, "Copy", std::to_string(unsigned{copyFlag}));
        putSerial(cardNo, s);
        return HOTELLOCK_OK;
    });
}

extern "C" HOTELLOCK_API short HOTELLOCK_CALL ReadCard(unsigned short* cardNo, unsigned short* reserved2,
                                                       unsigned short* reserved3, unsigned short* reserved4,
                                                       unsigned short* reserved5, unsigned short* room,
                                                       unsigned short* copyFlag, unsigned short* reserved8,
                                                       unsigned short* reserved9, unsigned short* start,
                                                       unsigned short* end)
{
    // Polled thousands of times a second: one read, no lock (writers replace
    // the file atomically), no write; read again only after a wait.
    const std::string path = stateFilePath();
    std::optional<StateFile> read(std::in_place, path);
    if (waitAsAnEncoder(*read))
        read.emplace(path);
    const StateFile& s = *read;
    if (const short rc = cardChecks(s); rc != HOTELLOCK_OK)
        return rc;
    for (const unsigned short* out : {cardNo, reserved2, reserved3, reserved4, reserved5, room, copyFlag,
                                      reserved8, reserved9, start, end}) {
        if (out == nullptr)
            return HOTELLOCK_BAD_PARAMETER;
    }
    putSerial(cardNo, s);
    fillWords(reserved2, 5);
    *reserved3 = 0;
    fillWords(reserved4, 9);
    fillWords(reserved5, 5);
    fillWords(reserved8, 9);
    fillWords(reserved9, 5);
    const bool blank = readBool(s.get(kCard, "Blank"), true);
    fillWords(room, 7);
    *copyFlag = 0;
    if (blank) {
        putTime(start, std::nullopt);
        putTime(end, std::nullopt);
        return HOTELLOCK_OK;
    }
    room[0] = readWord(s.get(kCard, "Room"));
    *copyFlag = readBool(s.get(kCard, "Copy"), false) ? 1 : 0;
    putTime(start, readTime(s.get(kCard, "Start")));
    putTime(end, readTime(s.get(kCard, "End")));
    return HOTELLOCK_OK;
}

extern "C" HOTELLOCK_API short HOTELLOCK_CALL ClearCardData(unsigned short* buffer)
{
    waitAsAnEncoder();
    return changeState([buffer](StateFile& s) -> short {
        if (const short rc = cardChecks(s); rc != HOTELLOCK_OK)
            return rc;
        if (buffer == nullptr)
            return HOTELLOCK_BAD_PARAMETER;
        fillWords(buffer, 9);
        s.set(kCard, "Blank", "1");
        for (const char* key : {"Room", "Start", "End", "Copy"})
            s.set(kCard, key, "");
        return HOTELLOCK_OK;
    });
}
