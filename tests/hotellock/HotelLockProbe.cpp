// Runs encoder calls from a program of its own, so a test can drive the library from another
// process and another folder. Exits with the result (as an unsigned byte):
//   probe open CODE         EncodeA0 with the hotel code
//   probe card ROOM COPY    MakeGuestCard for the room, from 2008-05-01 14:30 to 2008-05-03 09:05
//   probe cards N           cards for rooms 1..N, each read back: 1 when none was lost, else 0
#include "hotellock/HotelLock.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

short makeCard(unsigned short room, unsigned short copy)
{
    std::array<unsigned short, 9> cardNo{};
    std::array<unsigned short, 7> roomWords{room};
    std::array<unsigned short, 6> start{2008, 5, 1, 14, 30, 0};
    std::array<unsigned short, 6> end{2008, 5, 3, 9, 5, 0};
    return MakeGuestCard(cardNo.data(), nullptr, 0, nullptr, nullptr, roomWords.data(), copy, nullptr, nullptr,
                         start.data(), end.data());
}

unsigned short roomOnCard()
{
    std::array<unsigned short, 9> cardNo{}, r4{}, r8{};
    std::array<unsigned short, 5> r2{}, r5{}, r9{};
    std::array<unsigned short, 7> room{};
    std::array<unsigned short, 6> start{}, end{};
    unsigned short r3 = 0, copy = 0;
    if (ReadCard(cardNo.data(), r2.data(), &r3, r4.data(), r5.data(), room.data(), &copy, r8.data(), r9.data(),
                 start.data(), end.data())
        != 1)
        return 0;
    return room[0];
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "open" && argc == 3) {
        char code[256] = {};
        std::strncpy(code, argv[2], sizeof code - 1);
        return static_cast<unsigned char>(EncodeA0(code));
    }
    if (mode == "card" && argc == 4)
        return static_cast<unsigned char>(
            makeCard(static_cast<unsigned short>(std::atoi(argv[2])), static_cast<unsigned short>(std::atoi(argv[3]))));
    if (mode == "cards" && argc == 3) {
        const int rounds = std::atoi(argv[2]);
        for (int i = 1; i <= rounds; ++i)
            if (makeCard(static_cast<unsigned short>(i), 0) != 1 || roomOnCard() != i)
                return 0;
        return 1;
    }
    return 255;
}
