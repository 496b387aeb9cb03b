#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/Clock.h"
#include "base/DateTime.h"
#include "cards/IssueCardRequest.h"
#include "device/BaseDoorlock.h"

class TBaseMember;
class TBasePolice;
class TDoorlockRecordManager;
class TLog;
class TSysOption;

/// What the card operations work with. The start-up code builds it from the program's objects;
/// tests build their own. It also carries the devices of the other interface kinds, so that one
/// context serves every kind's handler.
struct TCardContext {
    /// Empty when the program has no door-lock device: every card operation then fails.
    std::shared_ptr<TBaseDoorlock> Device;
    /// Empty: no room times are stored or looked up and no card is recorded.
    std::shared_ptr<TDoorlockRecordManager> Records;
    std::shared_ptr<TLog> Log;
    /// Read at every operation, so a setting changed in memory counts from the next one on.
    std::shared_ptr<const TSysOption> Options;
    std::function<TDateTime()> Now = Clock::Now;
    /// The police and member-card kinds' devices; empty unless the program serves that kind.
    std::shared_ptr<TBasePolice> PoliceDevice;
    std::shared_ptr<TBaseMember> MemberDevice;
};

/// The outcome of a card operation: the card number is set only on success.
struct TCardResult {
    bool Success = false;
    int64_t CardNo = 0;
};

/// Issues a guest card for a PMS request: the stay widened by the configured delays, the card's
/// start from the room's history when the native database is used, the attempt recorded when
/// records are kept.
TCardResult IssueCard(const TCardContext& context, const TIssueCardRequest& request);

/// A card the operator issues by hand: the room's three texts and the stay, as typed.
struct TTestCard {
    std::string BuildingCode;
    std::string FloorCode;
    std::string RoomCode;
    TDateTime CheckIn = 0;
    TDateTime CheckOut = 0;
    bool IsCopy = false;
    std::string GuestName = "Test";
};

/// Issues a card for the operator: as IssueCard, but the stay goes on the card unshifted (with
/// the native database a card still starts now − DelayMinutes), with no registration id.
TCardResult WriteTestCard(const TCardContext& context, const TTestCard& card);

/// Reads the card lying on the encoder.
TCardResult ReadCard(const TCardContext& context);

/// Erases the card lying on the encoder.
bool EraseCard(const TCardContext& context);

/// Reads the card lying on the encoder with its room and stay; `card` is set only on success.
bool ReadCardContents(const TCardContext& context, TCardContents& card);

/// Why the last operation on the context's device failed, in a few words; "" when it cannot say.
std::string LastDeviceFailure(const TCardContext& context);

/// Whether the last operation on the context's device failed because no card lay on the encoder.
bool FoundNoCard(const TCardContext& context);

/// An operation that failed, as the answers to the PMS say it: "<what>失败", and why when that is
/// known.
std::string FailureText(const std::string& what, const std::string& why);

/// The line a request handler logs for each operation's outcome, whichever protocol asked.
std::string IssueOutcomeLine(const std::string& roomCode, bool issued);
std::string ReadOutcomeLine(const TCardResult& result);
std::string EraseOutcomeLine(bool erased);

/// The XML port's result code for an operation's outcome, as the journal notes the operator's own
/// operations (from the console or the window).
const char* CardResultCode(bool success);
