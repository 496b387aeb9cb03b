#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "device/BaseDoorlock.h"

class TLog;
class TOperatorSettings;

/// The door-lock device on the encoder library. Every call goes to the library, and every outcome
/// of opening and of the card operations is logged; the only state kept is whether it has opened
/// the encoder, for the operator to see, and why the last opening or card operation failed, for the
/// operator and the PMS.
class THotelDoorlock : public TBaseDoorlock {
public:
    /// `dataDir` (with a trailing separator) holds Db/EncodeMsg.ini, the result messages; `option`
    /// holds the hotel code; outcomes go to `log`. `optionDialog` shows the hotel-code dialog
    /// modally; the window installs it, and without one ShowOptionDialog does nothing.
    THotelDoorlock(std::string dataDir, std::shared_ptr<const TOperatorSettings> option, std::shared_ptr<TLog> log,
                   std::function<void()> optionDialog = {});

    void ShowOptionDialog() override;
    /// Opens the encoder with the option's hotel code, which must be 40 bytes long.
    bool OpenPort() override;
    void Beep() override;
    /// Closes the encoder; cannot fail.
    bool ClosePort() override;
    bool IsOpen() const override;
    bool IssueCard(const std::string& registerId, const std::string& buildingCode,
                   const std::string& floorCode, const std::string& roomCode,
                   const std::string& guestName, TDateTime startTime, TDateTime endTime, bool isCopy,
                   int64_t& cardNo) override;
    bool ReadCard(int64_t& cardNo) override;
    bool EraseCard() override;
    bool ReadCardContents(TCardContents& card) override;
    std::string LastFailure() const override;
    bool FoundNoCard() const override;
    std::string NotAnswering() const override;

    /// The text of an encoder result code from the message file.
    std::string GetResultMessage(int16_t code) const;

private:
    /// Turns the serial the encoder handed back into CardNo and logs the outcome; a serial whose
    /// number does not fit CardNo fails the operation.
    bool TakeCard(const uint16_t* serial, std::string_view successPrefix,
                  std::string_view failurePrefix, int64_t& cardNo);
    /// Notes whether the encoder answered a call that gave `result`, and gives `result`.
    int16_t Heard(int16_t result);
    /// Forgets the last operation's failure before the next one.
    void ForgetFailure();
    /// Logs `failurePrefix` and the result message of `code`.
    void LogFailure(std::string_view failurePrefix, int16_t code);
    /// Logs `failurePrefix` and `why`, and keeps `why` for LastFailure.
    void Fail(std::string_view failurePrefix, const std::string& why);

    const std::string DataDir_;
    const std::shared_ptr<const TOperatorSettings> Option_;
    const std::shared_ptr<TLog> Log_;
    const std::function<void()> OptionDialog_;
    /// Read by whoever shows the state, while a request may open or close.
    std::atomic<bool> Open_ = false;
    /// Opening and card operations run one at a time under the request lane (the first opening
    /// before it serves), and so is this read.
    std::string LastFailure_;
    bool FoundNoCard_ = false;
    /// Written on the lane, read by whoever shows the state (a monitor's health check).
    mutable std::mutex NotAnsweringMutex_;
    std::string NotAnswering_;
};
