#include "fias/FiasDeskRequests.h"

#include <cerrno>
#include <cstdlib>

#include <pugixml.hpp>

#include "cards/XmlText.h"

namespace {

/// What one reply says: a ResultCode of 200 or 500 and the card number, or nothing readable.
struct TDeskResult {
    bool Readable = false;
    bool Ok = false;
    int64_t CardNo = 0;
};

TDeskResult ReadReply(const TDeskReply& reply)
{
    TDeskResult result;
    if (!reply.Response)
        return result;
    pugi::xml_document document;
    if (!document.load_buffer(reply.Response->data(), reply.Response->size(), pugi::parse_default,
                              pugi::encoding_utf8))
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

std::string Element(const char* name, const std::string& text)
{
    return "<" + std::string(name) + ">" + XmlText(text) + "</" + name + ">";
}

/// Why the desk's reply is a failure: the desk and what went wrong there.
std::string DeskTrouble(const TDeskReply& reply, const TDesk& desk)
{
    const std::string name = "发卡台 " + desk.Id + "（" + desk.Address() + "）";
    if (!reply.Response)
        return name + reply.Error;
    if (!ReadReply(reply).Readable)
        return name + "的应答无法识别";
    return name;
}

const char* Operation(const std::string& type)
{
    return type == "KD" ? "注销卡" : "读卡";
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

bool DeskSucceeded(const TDeskReply& reply)
{
    const TDeskResult result = ReadReply(reply);
    return result.Readable && result.Ok;
}

TFiasOutcome DeskOutcome(const std::string& type, int keys, const std::vector<TDeskReply>& replies,
                         const TDesk& desk)
{
    int made = 0;
    int64_t lastCardNo = 0;
    std::string why;
    for (const TDeskReply& reply : replies) {
        if (!DeskSucceeded(reply)) {
            why = DeskTrouble(reply, desk);
            break;
        }
        ++made;
        lastCardNo = ReadReply(reply).CardNo;
    }
    if (type == "KR")
        return KeysOutcome(keys, made, lastCardNo, why);
    TFiasOutcome outcome;
    outcome.Ok = made == 1;
    outcome.ClearText = outcome.Ok ? std::string(Operation(type)) + "成功" : FailureText(Operation(type), why);
    // An erase gives no card number; a read there gives only the number.
    if (outcome.Ok && type == "KZ")
        outcome.CardNo = lastCardNo;
    return outcome;
}
