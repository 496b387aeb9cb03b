#include "device/SimulatedMember.h"

#include <filesystem>
#include <stdexcept>

#include "base/IniFile.h"
#include "base/ProgramDir.h"
#include "base/Utf8Path.h"

namespace {

constexpr const char* Device = "Device";
constexpr const char* Card = "Card";
constexpr const char* Last = "Last";

/// A scripted outcome: absent or empty is 1, the device working; any other value than 1 fails.
bool IsOne(const TIniFile& state, const char* key)
{
    const std::optional<std::string> value = state.Value(Device, key);
    return !value || value->empty() || ParseIniInteger(*value) == 1;
}

bool Ready(const TIniFile& state)
{
    return IsOne(state, "Connected") && IsOne(state, "Result") && state.ReadBool(Card, "Present", true);
}

} // namespace

TSimulatedMember::TSimulatedMember(std::string stateFile, std::function<void()> optionDialog)
    : StateFile_(std::move(stateFile)), OptionDialog_(std::move(optionDialog))
{
}

std::string TSimulatedMember::DefaultStateFile()
{
    return FileFromEnvironmentOrProgramDir("MEMBERCARD_SIM_FILE", "Db/MemberSim.ini");
}

void TSimulatedMember::ShowOptionDialog()
{
    if (OptionDialog_)
        OptionDialog_();
}

bool TSimulatedMember::OpenPort()
{
    return true;
}

bool TSimulatedMember::ClosePort()
{
    return true;
}

bool TSimulatedMember::Beep()
{
    return true;
}

bool TSimulatedMember::WriteMemberCard(const std::string& cardNo, const std::string& text2,
                                       const std::string& text3, const std::string& text4, int32_t channel)
{
    TIniFile state(StateFile_, TIniValues::Utf8);
    state.WriteString(Last, "Operation", "Write");
    // Emptied, so that [Last] never shows a flag of an earlier read.
    state.WriteString(Last, "ReadFlag", "");
    state.WriteInteger(Last, "Channel", channel);
    const bool ready = Ready(state) && FitsIniLine(cardNo) && FitsIniLine(text2) && FitsIniLine(text3)
                       && FitsIniLine(text4);
    if (ready) {
        state.WriteString(Card, "CardNo", cardNo);
        state.WriteString(Card, "Text2", text2);
        state.WriteString(Card, "Text3", text3);
        state.WriteString(Card, "Text4", text4);
    }
    // The card is written only when its keys are on disk.
    return Save(state) && ready;
}

bool TSimulatedMember::ReadMemberCard(bool readFlag, std::string& cardNo, std::string& password,
                                      std::string& expireDate, std::string& guestName, std::string& score,
                                      int32_t channel)
{
    TIniFile state(StateFile_, TIniValues::Utf8);
    const bool ready = Ready(state);
    if (ready) {
        cardNo = state.ReadString(Card, "CardNo", "");
        password = state.ReadString(Card, "Password", "");
        expireDate = state.ReadString(Card, "ExpireDate", "");
        guestName = state.ReadString(Card, "GuestName", "");
        score = state.ReadString(Card, "Score", "");
    }
    state.WriteString(Last, "Operation", "Read");
    state.WriteBool(Last, "ReadFlag", readFlag);
    state.WriteInteger(Last, "Channel", channel);
    // The note of the call is for whoever scripts the device; the card was read all the same.
    Save(state);
    return ready;
}

bool TSimulatedMember::Save(const TIniFile& state) const
{
    std::error_code ignored;
    // Only the last folder level: a mistyped path never grows a tree of folders.
    std::filesystem::create_directory(Utf8Path(StateFile_).parent_path(), ignored);
    try {
        state.UpdateFile();
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}
