#include "cards/MemberResponse.h"

#include "cards/XmlText.h"

std::string MemberResponseToXml(const MemberCard::TResponse& response)
{
    return "<DoorResponse><RequestID>" + XmlText(response.RequestID) + "</RequestID><ResultCode>"
           + XmlText(response.ResultCode) + "</ResultCode><ResultMessage>" + XmlText(response.ResultMessage)
           + "</ResultMessage><CardNo>" + XmlText(response.CardNo) + "</CardNo><ExpireDate>"
           + XmlText(response.ExpireDate) + "</ExpireDate><GuestName>" + XmlText(response.GuestName)
           + "</GuestName><Score>" + XmlText(response.Score) + "</Score><Password>" + XmlText(response.Password)
           + "</Password></DoorResponse>";
}
