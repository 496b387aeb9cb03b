#pragma once

#include <optional>
#include <string>

#include "cards/CardOperations.h"
#include "cards/MessageHandler.h"
#include "cards/Response.h"

namespace pugi {
class xml_node;
}

/// The door-lock interface's request handler: reads an IssueCard, ReadCard or EraseCard request,
/// runs the card operation and answers with a DoorResponse document, logging its progress.
class TDoorlockMessageHandler : public TMessageHandler {
public:
    explicit TDoorlockMessageHandler(TCardContext context);

    /// No answer for a request that cannot be read or names no known type.
    std::optional<std::string> HandleRequest(const std::string& request) override;

private:
    /// Each runs its operation, logs the outcome line and gives the response. HandleIssueCard
    /// throws TRequestError, before any device or database work, when a field is missing or bad.
    TResponse HandleIssueCard(const pugi::xml_node& root);
    TResponse HandleReadCard();
    TResponse HandleEraseCard();

    const TCardContext Context_;
};
