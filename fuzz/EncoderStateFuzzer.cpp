// The simulated encoder on a damaged or hand-edited state file: every call gives one of its
// results, a card written reads back, and closing always closes.
//
// Input: the whole state file (EncoderSim.ini).
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "hotellock/HotelLock.h"
#include "support/TempDir.h"

namespace {

// Removed with its files when the run ends.
std::unique_ptr<TempDir> Dir;

using Words = std::array<unsigned short, 9>;

/// Every buffer ReadCard fills.
struct TCard {
    Words CardNo{}, Reserved2{}, Reserved4{}, Reserved5{}, Room{}, Reserved8{}, Reserved9{}, Start{}, End{};
    unsigned short Reserved3 = 0, CopyFlag = 0;
};

short Read(TCard& card)
{
    return ReadCard(card.CardNo.data(), card.Reserved2.data(), &card.Reserved3, card.Reserved4.data(),
                    card.Reserved5.data(), card.Room.data(), &card.CopyFlag, card.Reserved8.data(),
                    card.Reserved9.data(), card.Start.data(), card.End.data());
}

bool IsLeap(unsigned year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Year, month, day, hour, minute of a real moment, or all zero (no time on the card).
bool IsCardTime(const Words& t)
{
    if (t[0] == 0 && t[1] == 0 && t[2] == 0 && t[3] == 0 && t[4] == 0)
        return true;
    static constexpr unsigned Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return t[0] >= 1 && t[0] <= 9999 && t[1] >= 1 && t[1] <= 12 && t[2] >= 1
           && t[2] <= Days[t[1] - 1] + (t[1] == 2 && IsLeap(t[0])) && t[3] <= 23 && t[4] <= 59;
}

// What any successful read gives: a serial of four byte-sized words and nothing else in the
// number, real times or none, a copy flag of 0 or 1, zeros in every reserved word.
void CheckCard(const TCard& card, const std::string& state)
{
    for (size_t i = 0; i < card.CardNo.size(); ++i)
        Require(card.CardNo[i] <= (i < 4 ? 0xFF : 0), "a card number word out of range", Printable(state));
    Require(IsCardTime(card.Start) && IsCardTime(card.End), "a card time that is no moment", Printable(state));
    Require(card.CopyFlag <= 1, "a copy flag other than 0 or 1", Printable(state));
    bool reservedZero = card.Reserved3 == 0;
    for (const Words* w : {&card.Reserved2, &card.Reserved4, &card.Reserved5, &card.Reserved8, &card.Reserved9})
        for (const unsigned short word : *w)
            reservedZero = reservedZero && word == 0;
    Require(reservedZero, "a reserved word was not zeroed", Printable(state));
}

TCard ReadChecked(short& rc, const std::string& state)
{
    TCard card;
    rc = Read(card);
    if (rc == HOTELLOCK_OK)
        CheckCard(card, state);
    return card;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Dir = std::make_unique<TempDir>();
    setenv("HOTELLOCK_SIM_FILE", Dir->File("EncoderSim.ini").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string state(reinterpret_cast<const char*>(data), size);
    Dir->Write("EncoderSim.ini", state);

    short rc;
    ReadChecked(rc, state);

    char shortCode[256] = "0123456789ABCDEFGHIJ0123456789abcdefghi";
    Require(EncodeA0(shortCode) != HOTELLOCK_OK, "a 39-character hotel code opened the encoder", Printable(state));
    char code[256] = "0123456789ABCDEFGHIJ0123456789abcdefghij";
    EncodeA0(code);

    // A card for the highest room number, a copy, to the last minute the card can hold.
    Words cardNo{}, room{0xFFFF}, start{2009, 2, 25, 14, 0}, end{9999, 12, 31, 23, 59}, unused{};
    const short made = MakeGuestCard(cardNo.data(), unused.data(), 0, unused.data(), unused.data(), room.data(), 1,
                                     unused.data(), unused.data(), start.data(), end.data());
    if (made == HOTELLOCK_OK) {
        const TCard card = ReadChecked(rc, state);
        Require(rc == HOTELLOCK_OK && card.CardNo == cardNo && card.Room[0] == room[0] && card.CopyFlag == 1
                    && card.Start == start && card.End == end,
                "the card made does not read back", Printable(state));
    }

    // Erasing passes the same checks as writing did.
    Words cleared;
    cleared.fill(0xAAAA);
    const short erased = ClearCardData(cleared.data());
    Require(erased == made, "erasing and writing gave different results", Printable(state));
    if (erased == HOTELLOCK_OK) {
        const TCard card = ReadChecked(rc, state);
        Require(rc == HOTELLOCK_OK && card.CardNo == cardNo && card.Room[0] == 0 && card.CopyFlag == 0
                    && card.Start == Words{} && card.End == Words{} && cleared == Words{},
                "the erased card is not blank", Printable(state));
    }

    Require(EncodeExit() == HOTELLOCK_OK, "EncodeExit failed", Printable(state));
    ReadChecked(rc, state);
    Require(rc == HOTELLOCK_NOT_READY, "a closed encoder read a card", Printable(state));
    return 0;
}
