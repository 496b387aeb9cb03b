#pragma once

#include <optional>
#include <string>

/// The guest record a police device reports: the texts the host sends, as the device gives them.
struct TGuestInfo {
    std::string RoomNo;
    std::string EnterTime;
    std::string IdCardNo;
    std::string Name;
    std::string Nationality;
    /// A whole number in text; the salutation is derived from it.
    std::string GenderID;
    std::string CountryCode;
    std::string ProvinceCode;
    std::string Address;
    std::string Birthday;
};

/// The contract of a police device: the object that holds the guest record to report. Operations
/// never throw. The base class does nothing and has no record.
class TBasePolice {
public:
    virtual ~TBasePolice() = default;

    virtual void ShowOptionDialog();
    /// The guest record to report now, or none.
    virtual std::optional<TGuestInfo> GetGuestInfo();
};
