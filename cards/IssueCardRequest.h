#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "base/DateTime.h"

/// Positions of an IssueCard request's fields among the root's child nodes (0 is not read).
namespace IssueCardField {
enum : size_t {
    RegisterId = 1,
    BuildingCode,
    FloorCode,
    RoomCode,
    GuestName,
    CheckInDate,
    CheckInTime,
    CheckOutDate,
    CheckOutTime,
    CopyFlag,
};
} // namespace IssueCardField

/// The fields of an IssueCard request, read from the root's children by position 1 to 10.
struct TIssueCardRequest {
    std::string RegisterId;
    std::string BuildingCode;
    std::string FloorCode;
    std::string RoomCode;
    std::string GuestName;
    /// The check-in and check-out as requested.
    TDateTime CheckIn = 0;
    TDateTime CheckOut = 0;
    bool IsCopy = false;

    /// Building, floor and room joined: the key of the room table.
    std::string FullRoomNo() const { return BuildingCode + FloorCode + RoomCode; }
};

/// Reads every field of the request under `root`. Throws TRequestError naming the missing
/// position or the text that is not a date-time.
TIssueCardRequest ReadIssueCardRequest(const pugi::xml_node& root);

/// The copy flag: true for a number other than zero (fractions included) or "True" in any letter
/// case; false for zero, "False" and any other text.
bool ParseCopyFlag(std::string_view text);
