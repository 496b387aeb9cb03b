#pragma once

#include <gtest/gtest.h>

#include "base/Clock.h"
#include "support/TempDir.h"

/// A log's folder, with the clock standing still at a minute before midnight until a test moves it.
class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::SetForTesting([this] { return Now; });
    }
    void TearDown() override { Clock::SetForTesting(nullptr); }

    TempDir Dir;
    TDateTime Now = *ParseDateTime("2008-05-01 23:59:00");
};
