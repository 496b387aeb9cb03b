#pragma once

#include <memory>
#include <optional>

#include "net/IpAddress.h"
#include "net/PeerList.h"
#include "net/RefusalLog.h"

class TLog;

/// Who may talk to the listener: asked once for each accepted connection, before anything is read.
class TPeerAccess {
public:
    /// `allowed` is the list in force; refusals go to `log` through a TRefusalLog on `clock`.
    TPeerAccess(TPeerList allowed, std::shared_ptr<TLog> log,
                TRefusalLog::TClock clock = std::chrono::steady_clock::now);

    /// True when the peer at `address` (as accept gave it; none for a peer that is not TCP/IP) is
    /// on the list. Otherwise the refusal is noted in the log, and the caller closes the connection
    /// unread.
    bool Admits(const std::optional<TIpAddress>& address);

private:
    const TPeerList Allowed_;
    TRefusalLog Refusals_;
};
