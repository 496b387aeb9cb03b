#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "cards/CardOperations.h"
#include "cards/MessageHandler.h"
#include "roomkeys/RoomKeyAnswer.h"
#include "roomkeys/RoomKeyRequest.h"
#include "roomkeys/RoomKeyWork.h"
#include "server/DeskRoute.h"

class TWakeEvent;

/// Carries out the API's key requests as card operations, like the XML and FIAS handlers do for
/// theirs: New, Lost, Duplicate and ReEncode issue cards, Read reads and Remove erases the card on
/// the encoder, here or at the desk whose encoder the request's encoderId names.
class TRoomKeyHandler {
public:
    /// `encoderId`: this desk's (none: every id not listed in `desks` is this desk's).
    TRoomKeyHandler(TCardContext context, std::optional<std::string> encoderId, std::vector<TDesk> desks);

    /// Whether `request` is carried out at another desk (off the lane, by the caller's thread).
    bool AtAnotherDesk(const TRoomKeyRequest& request) const;
    /// Carries it out (here: under the request lock, on the lane; at another desk: over its XML
    /// port within `deskBound`, ending at once when `stop` is set) and gives the 201 answer's JSON
    /// text; fills `note` (Source RoomKeys, Type = keyType, Room, Result = responseCode). Never
    /// throws for what the request or the device does.
    std::string Handle(const TRoomKeyRequest& request, TRequestNote& note, std::chrono::milliseconds deskBound,
                       const TWakeEvent* stop = nullptr) const;
    /// The 201 answer's JSON text for a request the encoder stayed too busy for (responseCode BY).
    std::string Busy(const TRoomKeyRequest& request) const;

private:
    TRoomKeyOutcome CarryOut(const TRoomKeyRequest& request, std::chrono::milliseconds deskBound,
                             const TWakeEvent* stop) const;
    TRoomKeyOutcome Here(const TRoomKeyRequest& request) const;
    TRoomKeyOutcome IssueHere(const TRoomKeyWork& work) const;
    TRoomKeyOutcome ReadHere() const;
    TRoomKeyOutcome EraseHere() const;
    TRoomKeyOutcome AtDesk(const TDesk& desk, const TRoomKeyRequest& request, std::chrono::milliseconds deskBound,
                           const TWakeEvent* stop) const;

    const TCardContext Context_;
    const TDeskRoute Desks_;
};
