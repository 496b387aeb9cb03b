#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/DateTime.h"
#include "cards/CardOperations.h"
#include "device/HotelDoorlock.h"
#include "server/Listener.h"
#include "settings/OperatorSettings.h"
#include "settings/SysOption.h"
#include "store/LogFile.h"
#include "support/TempDir.h"

/// A door-lock server on a loopback port: the real handler, the real device on the simulated
/// encoder (state file in a temporary folder), a real log and options, a fixed clock. Each request
/// is handled with the Context of the moment.
class DoorlockServer : public ::testing::Test {
protected:
    /// The clock every test runs at; the log's time stamps carry it too.
    static constexpr const char* NowText = "2009-02-25 09:00:00";

    void SetUp() override;
    void TearDown() override;

    /// Sends the request and returns everything the server sent before it closed the connection.
    std::string Send(const std::string& request);

    /// Sets a key of the simulated encoder's state.
    void SetEncoder(const std::string& section, const std::string& key, const std::string& value);
    /// A key of the simulated encoder's state; nullopt when absent.
    std::optional<std::string> Encoder(const std::string& section, const std::string& key);
    /// The simulated encoder's text for a result code, as the device logs it.
    std::string ResultMessage(int16_t code) const { return Device->GetResultMessage(code); }

    /// The log's lines, CR LF apart, each without its time stamp.
    std::vector<std::string> LogLines() const;
    /// The log lines of a request that was read: "收到消息: " and the request's own lines, then
    /// for a dispatched one "执行操作->", `operationLines` and "完成一次操作".
    static std::vector<std::string> RequestLog(const std::string& request, bool dispatched,
                                               const std::vector<std::string>& operationLines = {});
    /// Forgets what was logged so far.
    void ClearLog() const;

    /// The bytes of a DoorResponse as the PMS receives them.
    static std::string Answer(const std::string& code, const std::string& message, const std::string& cardNo);

    TempDir Dir;
    std::shared_ptr<TSysOption> Options;
    std::shared_ptr<THotelDoorlock> Device;
    TCardContext Context;

private:
    std::mutex RequestLock_;
    std::unique_ptr<TListener> Listener_;
};
