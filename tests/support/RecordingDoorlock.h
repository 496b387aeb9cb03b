#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "device/BaseDoorlock.h"

/// Whether some thread, the caller's included, holds `lock`.
bool LockHeld(std::mutex& lock);

/// A door-lock device that notes every call and answers as the test says.
class RecordingDoorlock : public TBaseDoorlock {
public:
    struct Issue {
        std::string RegisterId;
        std::string BuildingCode;
        std::string FloorCode;
        std::string RoomCode;
        std::string GuestName;
        TDateTime StartTime = 0;
        TDateTime EndTime = 0;
        bool IsCopy = false;
    };

    void ShowOptionDialog() override;
    bool OpenPort() override;
    void Beep() override;
    bool ClosePort() override;
    bool IsOpen() const override;
    bool IssueCard(const std::string& registerId, const std::string& buildingCode,
                   const std::string& floorCode, const std::string& roomCode,
                   const std::string& guestName, TDateTime startTime, TDateTime endTime, bool isCopy,
                   int64_t& cardNo) override;
    bool ReadCard(int64_t& cardNo) override;
    bool EraseCard() override;
    std::string NotAnswering() const override { return Unanswered; }
    bool FoundNoCard() const override { return !Succeeds && NoCard; }

    /// The operations called, in order; " without the lock" follows one called while Lock was free.
    std::vector<std::string> Calls;
    std::vector<Issue> Issues;
    /// The answer of every operation, and the card number of a successful issue or read.
    bool Succeeds = true;
    int64_t CardNo = 439041101;
    /// Whether a failing operation fails for want of a card on the encoder.
    bool NoCard = false;
    /// Why the device gave no answer, as NotAnswering tells it.
    std::string Unanswered;
    /// Whether the last OpenPort succeeded and no ClosePort came since.
    bool Opened = false;
    /// The lock every call is expected under; none: not checked.
    std::mutex* Lock = nullptr;
    /// Runs while a card is issued, to look at the world as the device sees it.
    std::function<void()> DuringIssue;
    /// Runs as the device's option dialog.
    std::function<void()> OptionDialog;

private:
    bool Note(const std::string& operation);
};
