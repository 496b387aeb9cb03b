#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>

#include "cards/MessageHandler.h"

class TListener;

/// How long the operator's calls wait for their turn, and what the window does meanwhile.
struct TOperatorWait {
    /// As long as the console waits: past it the device is taken for busy.
    std::chrono::milliseconds Limit{30000};
    /// Called every few milliseconds while a call waits, on its thread: the window paints and hears
    /// of a stop meanwhile.
    std::function<void()> Meanwhile;
    /// Tells the operator that a call was given up because the device stayed busy.
    std::function<void()> TellBusy;
};

/// Where the operator's own device and record-store calls (the test dialogs' buttons) run: on the
/// listener's request lane, in turn with the requests, while it listens; under the request lock on
/// the calling thread otherwise.
class TOperatorCalls {
public:
    /// Without a listener every call runs under `requestLock` on the calling thread.
    TOperatorCalls(TListener* listener, std::mutex& requestLock, TOperatorWait wait = {});

    /// Runs `work` in its turn and returns once it has run and what it wrote is durable; what it
    /// throws is thrown here. False when it was given up: the device stayed busy past the wait
    /// (which is told), or a stop came, or `closed` (the asking dialog closed). Given up before its
    /// turn, it never runs; given up while it runs, it goes on without its caller, so it must own
    /// what it uses.
    bool Run(std::function<void()> work, std::stop_token closed = {});
    /// The same for a card operation, which gives whether it succeeded; the journal lists it as
    /// the window's, by `type`, `room` and that outcome.
    bool RunCard(std::string type, std::string room, std::function<bool()> work, std::stop_token closed = {});
    /// The window closes: the call waiting, and every call from now on, is given up at once.
    void Stop();

private:
    bool Carry(std::function<void(TRequestNote& note)> work, std::stop_token closed);

    TListener* const Listener_;
    std::mutex& RequestLock_;
    const TOperatorWait Wait_;
    std::stop_source Stopping_;
};
