#include "server/DeskRequests.h"

#include <cerrno>
#include <cstdlib>

#include <pugixml.hpp>

#include "cards/XmlText.h"
#include "settings/DeskList.h"

namespace {

std::string Element(const char* name, const std::string& text)
{
    return "<" + std::string(name) + ">" + XmlText(text) + "</" + name + ">";
}

} // namespace

std::string DeskIssueCardRequest(const TIssueCardRequest& card)
{
    const std::string checkIn = FormatDateTime(card.CheckIn);
    const std::string checkOut = FormatDateTime(card.CheckOut);
    // The desk reads the children by position, 0 to 10; the names are for people.
    return "<DoorRequest type=\"IssueCard\">" + Element("RequestID", "") + Element("RegisterId", card.RegisterId)
           + Element("BuildingCode", card.BuildingCode) + Element("FloorCode", card.FloorCode)
           + Element("RoomNo", card.RoomCode) + Element("GuestName", card.GuestName)
           + Element("CheckInDate", checkIn.substr(0, 10)) + Element("CheckInTime", checkIn.substr(11))
           + Element("CheckOutDate", checkOut.substr(0, 10)) + Element("CheckOutTime", checkOut.substr(11))
           + Element("IsCopy", card.IsCopy ? "1" : "0") + "</DoorRequest>";
}

std::string DeskRequest(const std::string& type)
{
    return "<DoorRequest type=\"" + XmlText(type) + "\"/>";
}

TDeskResult ReadDeskReply(const TDeskReply& reply)
{
    TDeskResult result;
    if (!reply.Response)
        return result;
    pugi::xml_document document;
    if (!document.load_buffer(reply.Response->data(), reply.Response->size(), pugi::parse_default, pugi::encoding_utf8))
        return result;
    const pugi::xml_node root = document.document_element();
    const std::string code = root.child("ResultCode").text().get();
    const std::string number = root.child("CardNo").text().get();
    char* end = nullptr;
    errno = 0;
    result.CardNo = std::strtoll(number.c_str(), &end, 10);
    result.Readable = (code == "200" || code == "500") && !number.empty() && *end == '\0' && errno == 0;
    result.Ok = code == "200";
    return result;
}

bool DeskSucceeded(const TDeskReply& reply)
{
    const TDeskResult result = ReadDeskReply(reply);
    return result.Readable && result.Ok;
}

std::string DeskTrouble(const TDeskReply& reply, const TDesk& desk)
{
    const std::string name = "发卡台 " + desk.Id + "（" + desk.Address() + "）";
    if (!reply.Response)
        return name + reply.Error;
    if (!ReadDeskReply(reply).Readable)
        return name + "的应答无法识别";
    return name;
}
