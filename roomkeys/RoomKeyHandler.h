#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "cards/CardOperations.h"
#include "cards/MessageHandler.h"
#include "roomkeys/RoomKeyRequest.h"
#include "settings/DeskList.h"

class TWakeEvent;

/// Carries out the PMS's key requests as card operations, here or at another desk.
class TRoomKeyHandler {
public:
    /// `encoderId`: this desk's (none: every id not listed in `desks` is this desk's).
    TRoomKeyHandler(TCardContext context, std::optional<std::string> encoderId, std::vector<TDesk> desks);
    /// Whether `request` is carried out at another desk (off the lane, by the caller's thread).
    bool AtAnotherDesk(const TRoomKeyRequest& request) const;
    /// Carries it out and gives the 201 answer's JSON text; fills `note`. Never throws for what the
    /// request or the device does.
    std::string Handle(const TRoomKeyRequest& request, TRequestNote& note, std::chrono::milliseconds deskBound,
                       const TWakeEvent* stop = nullptr) const;
    /// The 201 answer's JSON text for a request the encoder stayed too busy for.
    std::string Busy(const TRoomKeyRequest& request) const;

private:
    const TCardContext Context_;
    const std::optional<std::string> EncoderId_;
    const std::vector<TDesk> Desks_;
};
