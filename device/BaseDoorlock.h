#pragma once

#include <cstdint>
#include <string>

#include "base/DateTime.h"

/// The contract of a door-lock device: the one object through which the server drives the card
/// encoder. Operations report success by their result and never throw; out values are written
/// only on success. The base class does nothing and fails every operation.
class TBaseDoorlock {
public:
    virtual ~TBaseDoorlock() = default;

    virtual void ShowOptionDialog();
    virtual bool OpenPort();
    virtual void Beep();
    virtual bool ClosePort();
    /// Whether the last OpenPort succeeded and no ClosePort came since: what the operator is shown.
    virtual bool IsOpen() const;
    virtual bool IssueCard(const std::string& registerId, const std::string& buildingCode,
                           const std::string& floorCode, const std::string& roomCode,
                           const std::string& guestName, TDateTime startTime, TDateTime endTime,
                           bool isCopy, int64_t& cardNo);
    virtual bool ReadCard(int64_t& cardNo);
    virtual bool EraseCard();
};
