// A program calls a DLL's functions through their import pointers (__imp_<name>). The fake gives
// them itself, pointing at its own calls, so the import library of HotelLock.dll is never drawn
// in and the test runs without the DLL.
#include "hotellock/HotelLock.h"

extern "C" {
decltype(&EncodeA0) __imp_EncodeA0 = EncodeA0;
decltype(&EncodeExit) __imp_EncodeExit = EncodeExit;
decltype(&MakeGuestCard) __imp_MakeGuestCard = MakeGuestCard;
decltype(&ReadCard) __imp_ReadCard = ReadCard;
decltype(&ClearCardData) __imp_ClearCardData = ClearCardData;
}
