#pragma once

#include <string>

struct TGuestInfo;

/// The Guest document of a record: no declaration, no white space, every field escaped, the
/// identity document's type always 11 and SalutationID one more than GenderID. Throws TGuestError
/// when GenderID is no whole number.
std::string GuestToXml(const TGuestInfo& guest);
