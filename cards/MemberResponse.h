#pragma once

#include <string>

namespace MemberCard {

/// The member-card response record: one per request, empty until the handler fills it. A record
/// of its own beside the door-lock TResponse, hence the namespace.
struct TResponse {
    /// No request fills it; the element is always sent empty.
    std::string RequestID;
    std::string ResultCode;
    std::string ResultMessage;
    std::string CardNo;
    std::string Password;
    std::string ExpireDate;
    std::string GuestName;
    std::string Score;
};

} // namespace MemberCard

/// The member-card DoorResponse document: no declaration, no white space, every field escaped, and
/// Password last.
std::string MemberResponseToXml(const MemberCard::TResponse& response);
