#pragma once

#include <functional>
#include <string>

#include "device/BaseMember.h"

class TIniFile;

/// A member-card device whose whole state is an INI file of UTF-8 values, read at every call and
/// written after every change, so that the card and the device's failures are scripted from
/// outside. [Device] Connected and Result (1): any other value fails writes and reads; [Card]
/// Present (1): 0 fails them. A read gives [Card] CardNo, Password, ExpireDate, GuestName, Score;
/// a write sets [Card] CardNo, Text2, Text3, Text4. Every write and read, failed or not, is noted
/// in [Last]: Operation, ReadFlag (reads only) and Channel.
class TSimulatedMember : public TBaseMember {
public:
    /// `optionDialog` is installed by the window; without one ShowOptionDialog does nothing.
    explicit TSimulatedMember(std::string stateFile, std::function<void()> optionDialog = {});

    /// MEMBERCARD_SIM_FILE, else Db/MemberSim.ini beside the executable.
    static std::string DefaultStateFile();

    void ShowOptionDialog() override;
    /// The port, the beep: nothing to simulate, they always succeed.
    bool OpenPort() override;
    bool ClosePort() override;
    bool Beep() override;
    /// Fails, writing no card key, also for a text with a line break, which the file cannot hold.
    bool WriteMemberCard(const std::string& cardNo, const std::string& text2, const std::string& text3,
                         const std::string& text4, int32_t channel) override;
    bool ReadMemberCard(bool readFlag, std::string& cardNo, std::string& password, std::string& expireDate,
                        std::string& guestName, std::string& score, int32_t channel) override;

private:
    /// Saves `state`, creating the file's folder when it is missing; false when it could not.
    bool Save(const TIniFile& state) const;

    const std::string StateFile_;
    const std::function<void()> OptionDialog_;
};
