#include "cards/GuestDocument.h"

#include "cards/GuestError.h"
#include "cards/RequestDocument.h"
#include "cards/XmlText.h"
#include "device/BasePolice.h"

std::string GuestToXml(const TGuestInfo& guest)
{
    const std::optional<int32_t> gender = RequestDocument::WholeNumber(guest.GenderID);
    if (!gender)
        throw TGuestError("GenderID \"" + guest.GenderID + "\" is not a whole number");
    // Widened: the largest gender code still has a salutation.
    const int64_t salutation = int64_t{*gender} + 1;
    return "<Guest><RoomNo>" + XmlText(guest.RoomNo) + "</RoomNo><EnterTime>" + XmlText(guest.EnterTime)
           + "</EnterTime><IdCardTypeID>11</IdCardTypeID><IdCardNo>" + XmlText(guest.IdCardNo)
           + "</IdCardNo><Name>" + XmlText(guest.Name) + "</Name><Nationality>" + XmlText(guest.Nationality)
           + "</Nationality><GenderID>" + XmlText(guest.GenderID) + "</GenderID><SalutationID>"
           + std::to_string(salutation) + "</SalutationID><CountryCode>" + XmlText(guest.CountryCode)
           + "</CountryCode><ProvinceCode>" + XmlText(guest.ProvinceCode) + "</ProvinceCode><Address>"
           + XmlText(guest.Address) + "</Address><Birthday>" + XmlText(guest.Birthday) + "</Birthday></Guest>";
}
