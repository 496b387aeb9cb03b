// Opens the encoder with the hotel code given and exits with the call's result
// (as an unsigned byte), so a test can run the library from another folder.
#include "hotellock/HotelLock.h"

#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 255;
    char code[256] = {};
    std::strncpy(code, argv[1], sizeof code - 1);
    return static_cast<unsigned char>(EncodeA0(code));
}
