#pragma once

#include <string>

/// The fields of an IssueCard request, as given on the command line.
struct TIssueCardFields {
    std::string RegisterId;
    std::string BuildingCode;
    std::string FloorCode;
    std::string RoomNo;
    std::string GuestName;
    std::string CheckIn;  ///< "YYYY-MM-DD hh:mm:ss"
    std::string CheckOut; ///< "YYYY-MM-DD hh:mm:ss"
    bool IsCopy = false;
};

/// Door-lock request documents, written with an XML writer so that any text arrives literally.
namespace DoorRequest {

/// A request that carries nothing but its type ("ReadCard", "EraseCard").
std::string Simple(const std::string& type);

/// An IssueCard request; the server reads the children by position, the names are for people.
/// Throws std::invalid_argument naming the field when a date-time is not "YYYY-MM-DD hh:mm:ss".
std::string IssueCard(const TIssueCardFields& fields);

/// Whether `text` is exactly "YYYY-MM-DD hh:mm:ss" and a real calendar date and time.
bool IsStayTime(const std::string& text);

} // namespace DoorRequest
