#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "net/Socket.h"

class TPollTimer;
class TWakeEvent;

/// What a socket's registration with a poller is reported for.
enum class TPollFor {
    /// Nothing, until changed: a listening socket that pauses.
    Nothing,
    /// Every wait while there is something to read, or the peer has closed.
    Reading,
    /// One wait only, then as Nothing until changed again: of several threads waiting, only one
    /// hears of it and reads.
    ReadingOnce,
    /// Every wait while the send buffer has room.
    Writing,
};

/// Waits for many sockets at once, on any number of threads at a time: sockets, wake-up events and
/// timers are registered under keys of the caller's choosing, and a wait gives the keys of those
/// that are ready. A socket's registration ends when the socket is closed.
class TPoller {
public:
    /// Throws std::system_error when the system cannot make one.
    TPoller();
    ~TPoller();
    TPoller(const TPoller&) = delete;
    TPoller& operator=(const TPoller&) = delete;

    /// Registers `socket` under `key`. Gives the system's error code, 0 once registered.
    [[nodiscard]] int Add(TSocketHandle socket, uint64_t key, TPollFor what);
    /// Changes what the registered `socket` is reported for, and its key (ReadingOnce arms it
    /// again). Gives the system's error code, 0 once changed.
    [[nodiscard]] int Change(TSocketHandle socket, uint64_t key, TPollFor what);
    /// Reported while set. Throws std::system_error.
    void Add(const TWakeEvent& event, uint64_t key);
    /// Reported from when it is due until it is cleared. Throws std::system_error.
    void Add(const TPollTimer& timer, uint64_t key);

    /// Waits up to `timeoutMs` (-1: without limit) for something registered to be ready, and puts
    /// the keys of what is ready in `keys`; gives how many, 0 when the time ran out. A signal to the
    /// process does not end it.
    size_t Wait(std::span<uint64_t> keys, int timeoutMs);

private:
    struct TState;
    const std::unique_ptr<TState> State_;
};

/// How a wait for one socket ended.
enum class TWaitEnd { Ready, Late, Stopped };

/// Waits up to `timeoutMs` (-1: without limit) until `socket` is ready for `what` (Reading or
/// Writing; also when the connection has failed, for the next call to say how), or `stop` (if
/// any) is set. A stop that is set wins over a socket that is ready.
TWaitEnd WaitFor(TSocketHandle socket, TPollFor what, int timeoutMs, const TWakeEvent* stop = nullptr);
