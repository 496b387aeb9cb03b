#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/ServerProcess.h"
#include "support/TempDir.h"

/// A lockgate folder for end-to-end runs: Option.ini with every kind on a free port and a valid
/// hotel code, the simulated encoder's state file (card serial 1A2B3C4D, card number 439041101),
/// and the places of the simulated police and member-card devices' state files (PoliceSim.ini,
/// MemberSim.ini; none at first).
class ServerFolder {
public:
    explicit ServerFolder(const std::string& extraOptions = "");

    /// Rewrites the encoder's state file with `encoder` lines in its [Encoder] section.
    void ScriptEncoder(const std::string& encoder) const;
    /// `lockgate --headless --dir` on this folder and its devices; `extraEnv` as ServerProcess takes it.
    ServerProcess Start(const std::vector<std::string>& extraArgs = {},
                        const std::vector<std::string>& extraEnv = {}) const;
    /// The text of the folder's log file; empty when there is none.
    std::string Log() const;

    TempDir Dir;
    const uint16_t Port;
};
