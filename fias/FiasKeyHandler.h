#pragma once

#include <chrono>

#include "cards/CardOperations.h"
#include "fias/FiasAnswer.h"
#include "fias/FiasRecord.h"
#include "server/DeskRoute.h"

class TWakeEvent;

/// Carries out the key requests of the FIAS link as card operations, like the XML handler does
/// for its requests: KR issues cards, KD erases and KZ reads the card on the encoder, here or at
/// the desk whose encoder the request's KC names. Reads the record, calls, and gives the KA.
class TFiasKeyHandler {
public:
    /// How long another desk may take over each of its requests.
    static constexpr std::chrono::milliseconds DeskBound{10000};

    /// `checkOutTime`: the time of day a stay ends when the request gives none.
    TFiasKeyHandler(TCardContext context, TDateTime checkOutTime, TDeskRoute desks = {},
                    std::chrono::milliseconds deskBound = DeskBound);

    /// The KA answering a KR, KD or KZ. Another desk's request waits on the network, not on the
    /// encoder: its caller carries it off the request lane, and `stop` (if any) ends its waits.
    TFiasRecord Handle(const TFiasRecord& request, const TWakeEvent* stop = nullptr);
    /// Whether `request` is carried out at another desk.
    bool AtAnotherDesk(const TFiasRecord& request) const;

private:
    TFiasOutcome CarryOut(const TFiasRecord& request, const TWakeEvent* stop);
    TFiasOutcome IssueHere(const TFiasRecord& request);
    TFiasOutcome EraseHere();
    TFiasOutcome ReadHere();
    TFiasOutcome AtDesk(const TDesk& desk, const TFiasRecord& request, const TWakeEvent* stop);

    const TCardContext Context_;
    const TDateTime CheckOutTime_;
    const TDeskRoute Desks_;
    const std::chrono::milliseconds DeskBound_;
};
