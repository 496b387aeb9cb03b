/*
 * Answers guest queries from a scripted INI file: GetGuestInfo opens it, tests the Present key and
 * copies the section's texts into a record unchecked.
 */
#include "device/SimulatedPolice.h"


#include "base/IniFile.h"
#include "base/ProgramDir.h"

namespace {

constexpr const char* Guest = "Guest";

} // namespace

TSimulatedPolice::TSimulatedPolice(std::string stateFile, std::function<void()> optionDialog)
    : StateFile_(std::move(stateFile)), OptionDialog_(std::move(optionDialog))
{
}

std::string TSimulatedPolice::DefaultStateFile()
{
    return FileFromEnvironmentOrProgramDir("POLICE_SIM_FILE", "Db/PoliceSim.ini");
}

void TSimulatedPolice::ShowOptionDialog()
{
    if (OptionDialog_)
        OptionDialog_();
}

std::optional<TGuestInfo> TSimulatedPolice::GetGuestInfo()
{
    const TIniFile state(StateFile_, TIniValues::Utf8);
    // Present defaults to false, so a file without the key gives no guest rather than a record of
    // empty fields.
    if (!state.ReadBool(Guest, "Present", false))
        return std::nullopt;
    const auto field = [&state](const char* key) { return state.ReadString(Guest, key, ""); };
    // Filled by position: the keys must stay in the order TGuestInfo takes its values, as two
    // swapped texts would still compile.
    return TGuestInfo{field("RoomNo"),   field("EnterTime"),   field("IdCardNo"),     field("Name"),
                      field("Nationality"), field("GenderID"), field("CountryCode"), field("ProvinceCode"),
                      field("Address"),  field("Birthday")};
}
