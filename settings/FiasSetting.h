#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/DateTime.h"
#include "settings/DeskList.h"

/// The FIAS key link: section "Fias" of Option.ini, read at start-up.
struct TFiasSetting {
    enum class TMode { Off, Server, Client };

    TMode Mode = TMode::Off;
    /// Server: the port to listen on; client: the PMS's port.
    uint16_t Port = 0;
    /// Client: the PMS's name or address.
    std::string Host;
    /// The PMS's text encoding, an iconv name.
    std::string CodePage = "UTF-8";
    /// The time of day a stay ends when a request gives none, as a fraction of a day.
    TDateTime CheckOutTime = 0.5;
    /// Client: how long to wait before connecting again.
    int RetrySeconds = 10;
    /// This desk's encoder number; none: this desk answers every KC no other desk is listed for.
    std::optional<std::string> KeyCoder;
    std::vector<TDesk> Desks;
    /// Why the section cannot be used, naming the file, the key and the value; empty when it can.
    std::string Error;

    /// Reads [Fias]; a missing file or key gives the default.
    static TFiasSetting Read(const std::string& optionFile);
};
