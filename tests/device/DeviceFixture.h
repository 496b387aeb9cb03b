#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "device/Option.h"
#include "store/LogFile.h"
#include "support/TempDir.h"

/// A 40-character hotel code.
inline const std::string HotelCode40 = "0123456789ABCDEFGHIJ0123456789abcdefghij";

/// A temporary data folder with the global log and hotel-code option set up in it.
class DeviceFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// The log's entries without their time stamps.
    std::vector<std::string> LogMessages() const;

    TempDir Dir;
    std::unique_ptr<TLogFile> Log;
    std::unique_ptr<TOption> HotelOption;
};
