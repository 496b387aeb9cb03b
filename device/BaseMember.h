#pragma once

#include <cstdint>
#include <string>
#include <string_view>

/// The card channels the host knows; a device may take any other whole number.
inline constexpr int32_t HotelMemberChannel = -1;
inline constexpr int32_t AllianceMemberChannel = 11;

/// The channel an operator's choice of card kind names: the hotel's own card for "酒店会员卡",
/// the alliance card for any other text (one typed by hand, the empty one included).
int32_t ChannelOfCardKind(std::string_view kind);

/// The contract of a member-card device: the object through which the member-card interface writes
/// and reads member cards. Operations report success by their result and never throw. The base
/// class does nothing and fails every operation.
class TBaseMember {
public:
    virtual ~TBaseMember() = default;

    virtual void ShowOptionDialog();
    virtual bool OpenPort();
    virtual bool ClosePort();
    virtual bool Beep();
    /// Writes `cardNo` on the card of `channel`; the three texts are the device's own.
    virtual bool WriteMemberCard(const std::string& cardNo, const std::string& text2, const std::string& text3,
                                 const std::string& text4, int32_t channel);
    /// Reads the card of `channel`. The caller passes the out values empty; one the device leaves
    /// alone reads as empty.
    virtual bool ReadMemberCard(bool readFlag, std::string& cardNo, std::string& password, std::string& expireDate,
                                std::string& guestName, std::string& score, int32_t channel);
};
