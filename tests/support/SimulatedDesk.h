#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cards/CardOperations.h"
#include "device/HotelDoorlock.h"
#include "settings/SysOption.h"
#include "store/LogFile.h"
#include "support/TempDir.h"

/// A desk as a key link's card operations meet it, in a folder of its own: the simulated encoder
/// opened with a hotel code, a real record store (Client.db), the daily log, the clock held at the
/// time given. The key links' tests hold what their requests do against the XML requests'.
class SimulatedDeskTest : public ::testing::Test {
protected:
    /// `now`: the clock's time, as "yyyy-mm-dd hh:nn:ss".
    explicit SimulatedDeskTest(const char* now) : Now_(now) {}

    void SetUp() override;
    void TearDown() override;

    void SetEncoder(const std::string& section, const std::string& key, const std::string& value);
    std::vector<std::vector<std::string>> Sql(const std::string& sql);

    /// What an operation left behind: the record rows, the rooms, the card, the log.
    struct Trace {
        std::vector<std::vector<std::string>> Records;
        std::vector<std::vector<std::string>> Rooms;
        std::vector<std::string> Card;
        std::vector<std::string> Log;
    };
    Trace Left();
    /// Forgets the rows, the log and the card, keeping the encoder open and answering.
    void Forget();

    TempDir Dir;
    const std::shared_ptr<TLogFile> Log = std::make_shared<TLogFile>(Dir.File("test.LOG"));
    std::shared_ptr<TSysOption> Options;
    std::shared_ptr<THotelDoorlock> Device;
    TCardContext Context;

private:
    const char* const Now_;
};

/// The log of an XML request from its dispatch on, to hold against a key link's.
std::vector<std::string> FromDispatch(const std::vector<std::string>& log);
