#pragma once

#include <functional>
#include <mutex>
#include <string>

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
    /// The same for a card operation, which gives whether it succeeded; the journal lists it as
    /// the window's, by `type`, `room` and that outcome.
    void RunCard(const std::string& type, const std::string& room, const std::function<bool()>& work);

private:
    void Carry(const std::function<void(TRequestNote& note)>& work);

    TListener* const Listener_;
    std::mutex& RequestLock_;
};
