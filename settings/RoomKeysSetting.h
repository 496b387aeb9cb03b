#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "settings/DeskList.h"
#include "settings/HttpServing.h"

/// The cloud PMS's room-key API: section "RoomKeys" of Option.ini, read at start-up. HTTPS is
/// required for any address but loopback.
struct TRoomKeysSetting : THttpServing {
    /// The hotel the PMS names in its paths; none: any.
    std::optional<std::string> HotelId;
    /// The PMS's user (HTTP Basic, and the OAuth client id) and its secret's Argon2id hash.
    std::string User;
    std::string SecretHash;
    /// This desk's encoder id; none: every id no other desk is listed for.
    std::optional<std::string> EncoderId;
    std::vector<TDesk> Desks;
    /// How long a request may wait for the encoder before it is answered busy.
    int BusySeconds = 15;
    /// Why the section cannot be used, naming the file, the key and the value; empty when it can.
    std::string Error;

    /// Reads [RoomKeys]; a missing file or key gives the default. Relative file names are taken
    /// from Option.ini's folder.
    static TRoomKeysSetting Read(const std::string& optionFile);
};
