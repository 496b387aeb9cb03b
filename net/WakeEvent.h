#pragma once

#include <memory>

#include "net/Socket.h"

/// An event any thread may set for pollers to report: it stays set until cleared, so that a stop
/// set once is heard by every wait after it.
class TWakeEvent {
public:
    /// Throws std::system_error when the system cannot make one.
    TWakeEvent();
    ~TWakeEvent();
    TWakeEvent(const TWakeEvent&) = delete;
    TWakeEvent& operator=(const TWakeEvent&) = delete;

    void Set();
    void Clear();
    /// Waits up to `timeoutMs` (-1: without limit) for it to be set; whether it is.
    bool SetWithin(int timeoutMs) const;
    /// The socket (a descriptor on Linux) pollers watch: readable while set.
    TSocketHandle Handle() const;

private:
    struct TState;
    const std::unique_ptr<TState> State_;
};
