#pragma once

#include <memory>

#include "net/Socket.h"
#include "support/TcpClient.h"

/// Both ends of one TCP connection over 127.0.0.1: the test's blocking client and the accepted,
/// non-blocking socket, with the listening socket they came from.
struct LoopbackPair {
    LoopbackPair();

    TSocket Listening;
    std::unique_ptr<TcpClient> Client;
    TSocket Accepted;
};
