#pragma once

#include "net/Socket.h"

/// Lets a listening socket bind its port again at once after a restart, while connections of the
/// last run still wait out their close; never port sharing, so a second server cannot bind the
/// same port beside a running one. Gives the system's error code, 0 when set.
int ReuseAddress(TSocketHandle socket);

/// Sets the keep-alive probes that give up a peer vanished without a word after about two minutes
/// of silence, on `socket` and the sockets it accepts. Gives the system's error code, 0 when set.
int KeepAlive(TSocketHandle socket);

/// Sends small writes at once rather than holding them for the peer's acknowledgement, which a
/// keep-alive peer delays by tens of milliseconds. Gives the system's error code, 0 when set.
int NoDelay(TSocketHandle socket);

/// Makes the close of `socket` a reset: what was not sent is dropped at once, and the peer learns
/// that nothing more comes.
void ResetOnClose(TSocketHandle socket);
