#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "settings/OperatorSettings.h"
#include "store/LogFile.h"
#include "support/TempDir.h"

/// A 40-character hotel code.
inline const std::string HotelCode40 = "0123456789ABCDEFGHIJ0123456789abcdefghij";

/// A temporary data folder with a log and a hotel-code option in it, made before the test's
/// device so that the device can be a plain member.
class DeviceFixture : public ::testing::Test {
protected:
    DeviceFixture();

    /// The log's entries without their time stamps.
    std::vector<std::string> LogMessages() const;
    /// Puts `code` in Option.ini and reads it.
    void SetHotelCode(const std::string& code);

    TempDir Dir;
    const std::shared_ptr<TLogFile> Log;
    const std::shared_ptr<TOperatorSettings> HotelOption;
};
