#pragma once

#include <functional>
#include <optional>
#include <string>

#include "device/BasePolice.h"

/// A police device whose whole state is an INI file of UTF-8 values, read at every call, so that
/// the guest record is scripted from outside: [Guest] Present (0) says whether there is a record,
/// whose fields are the keys of the same section (absent = empty).
class TSimulatedPolice : public TBasePolice {
public:
    /// `optionDialog` is installed by the window; without one ShowOptionDialog does nothing.
    explicit TSimulatedPolice(std::string stateFile, std::function<void()> optionDialog = {});

    /// POLICE_SIM_FILE, else Db/PoliceSim.ini beside the executable.
    static std::string DefaultStateFile();

    void ShowOptionDialog() override;
    std::optional<TGuestInfo> GetGuestInfo() override;

private:
    const std::string StateFile_;
    const std::function<void()> OptionDialog_;
};
