#pragma once

#include <functional>
#include <mutex>

#include "cards/MessageHandler.h"

class TListener;

/// Where the operator's own device and record-store calls (the test dialogs' buttons) run: on the
/// listener's request lane, in turn with the requests, while it listens; under the request lock on
/// the calling thread otherwise.
class TOperatorCalls {
public:
    /// Without a listener every call runs under `requestLock` on the calling thread.
    TOperatorCalls(TListener* listener, std::mutex& requestLock);

    /// Runs `work` in its turn and returns once it has run and what it wrote is durable; what it
    /// throws is thrown here.
    void Run(const std::function<void()>& work);
    /// The same for a card operation, which notes for the journal what it was.
    void Run(const std::function<void(TRequestNote& note)>& work);

private:
    TListener* const Listener_;
    std::mutex& RequestLock_;
};
