#pragma once

#include <cstdint>
#include <string>

#include "base/DateTime.h"

/// What a read finds on a card beyond its number.
struct TCardContents {
    int64_t CardNo = 0;
    /// False for a blank card: the fields below are then empty.
    bool HasStay = false;
    std::string RoomCode;
    TDateTime StartTime = 0;
    TDateTime EndTime = 0;
    bool IsCopy = false;
};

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
    /// ReadCard that also gives the card's room and stay; the card is read, and logged, the same way.
    /// This one gives what ReadCard gives, and no stay.
    virtual bool ReadCardContents(TCardContents& card);
    /// In a few words, why the last opening or card operation failed ("" when the device cannot say).
    virtual std::string LastFailure() const;
    /// Whether the last card operation failed because no card lay on the encoder.
    virtual bool FoundNoCard() const;
    /// Why the device gave no answer to its last call, until a later call is answered; "" while it
    /// answers. A refusal (no card, a bad card) is an answer. Read from any thread.
    virtual std::string NotAnswering() const;
};
