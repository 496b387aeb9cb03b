#pragma once

#include <string>
#include <vector>

#include "net/PeerList.h"

/// Who may connect and where the listener binds: section "Access" of Option.ini, read at start-up.
struct TAccessSetting {
    /// AllowedPeers; empty: every peer.
    TPeerList AllowedPeers;
    /// ListenAddress as the listener takes it ("127.0.0.1", "::"); empty: every local IPv4 address.
    std::string ListenAddress;
    /// Why the section cannot be used, naming the file, the key and the entry; empty when it can.
    /// Nothing may listen then: an unreadable list must not let everyone in.
    std::string Error;

    /// Reads [Access] AllowedPeers and ListenAddress; a missing file or key gives the default.
    static TAccessSetting Read(const std::string& optionFile);

    /// The lines that tell the operator what is in force beyond the defaults: none when neither
    /// key is set.
    std::vector<std::string> Lines() const;
};
