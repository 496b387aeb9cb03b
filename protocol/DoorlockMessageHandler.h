#pragma once

#include <cstdint>
#include <string>

#include "host/MessageHandler.h"

namespace pugi {
class xml_node;
}

/// The door-lock interface's request handler: IssueCard, ReadCard and EraseCard on the global
/// door-lock device, answered with a DoorResponse document. One object per connection.
class TDoorlockMessageHandler : public TMessageHandler {
public:
    /// Throws TRequestError when the request cannot be read; nothing is answered then.
    void HandleRequest(TConnection& connection, const std::string& request) override;

    /// Issues a guest card for the request under `root`. `CardNo` is set only when a card was made.
    /// Throws TRequestError before any device or database work when a field is missing or bad.
    bool HandleIssueCard(const pugi::xml_node& root, int64_t& CardNo);
    /// Reads the card on the encoder; false without a device.
    bool HandleReadCard(int64_t& CardNo);
    /// Erases the card on the encoder; false without a device.
    bool HandleEraseCard();
};
