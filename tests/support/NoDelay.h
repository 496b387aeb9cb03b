#pragma once

#include "net/Socket.h"

/// Whether small writes on `socket` leave at once (TCP_NODELAY): a peer that delays its
/// acknowledgements otherwise holds each answer's second write back by tens of milliseconds.
bool SendsAtOnce(TSocketHandle socket);
