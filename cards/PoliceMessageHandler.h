#pragma once

#include <memory>
#include <optional>
#include <string>

#include "cards/MessageHandler.h"

class TBasePolice;
class TLog;

/// What the police handler works with.
struct TPoliceContext {
    std::shared_ptr<TLog> Log;
    /// Empty when the program has no police device: there is never a guest record.
    std::shared_ptr<TBasePolice> Device;
};

/// The police interface's request handler: whatever the request says, answers with the guest
/// record the police device holds, in a PoliceResponse document, logging the request and the
/// answer.
class TPoliceMessageHandler : public TMessageHandler {
public:
    explicit TPoliceMessageHandler(TPoliceContext context);

    /// No answer only when the record cannot be written as a document.
    std::optional<std::string> HandleRequest(const std::string& request) override;

private:
    const TPoliceContext Context_;
};
