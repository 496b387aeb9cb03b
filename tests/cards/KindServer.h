#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cards/MemberMessageHandler.h"
#include "cards/PoliceMessageHandler.h"
#include "device/SimulatedMember.h"
#include "device/SimulatedPolice.h"
#include "server/Listener.h"
#include "store/LogFile.h"
#include "support/TempDir.h"

/// A police or member-card server on a loopback port: the real handler over the simulated device,
/// its state file in a temporary folder named through the environment as the program names it,
/// and a real log. Each request is handled with the context of the moment.
class KindServer : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Sends the request and returns everything the server sent before it closed the connection.
    std::string Send(const std::string& request);

    /// Replaces the device's state file (MemberSim.ini or PoliceSim.ini) with `text`.
    void WriteState(const std::string& file, const std::string& text) const { Dir.Write(file, text); }
    /// A key of a state file; "<absent>" when absent.
    std::string State(const std::string& file, const char* section, const char* key) const;

    /// The log's text, and its lines without time stamps.
    std::string LogText() const { return Dir.Read("test.LOG"); }
    std::vector<std::string> LogLines() const;
    void ClearLog() const { Dir.Write("test.LOG", ""); }

    TempDir Dir;
    std::shared_ptr<TLogFile> Log;
    TMemberContext MemberContext;
    TPoliceContext PoliceContext;

private:
    /// The handler the kind's fixture serves with.
    virtual std::unique_ptr<TMessageHandler> CreateHandler() = 0;

    std::mutex RequestLock_;
    std::unique_ptr<TListener> Listener_;
};

/// The received-request entry of `request`, as log lines.
std::vector<std::string> ReceivedLog(const std::string& request);

class MemberServer : public KindServer {
    std::unique_ptr<TMessageHandler> CreateHandler() override
    {
        return std::make_unique<TMemberMessageHandler>(MemberContext);
    }
};

class PoliceServer : public KindServer {
    std::unique_ptr<TMessageHandler> CreateHandler() override
    {
        return std::make_unique<TPoliceMessageHandler>(PoliceContext);
    }
};
