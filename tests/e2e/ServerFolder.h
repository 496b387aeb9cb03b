#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/ServerProcess.h"
#include "support/TempDir.h"

/// A lockgate folder for end-to-end runs: Option.ini on a free port with a valid hotel code, and
/// the simulated encoder's state file (card serial 1A2B3C4D, card number 439041101).
class ServerFolder {
public:
    explicit ServerFolder(const std::string& extraOptions = "");

    /// Rewrites the encoder's state file with `encoder` lines in its [Encoder] section.
    void ScriptEncoder(const std::string& encoder) const;
    /// `lockgate --headless --dir` on this folder and its encoder.
    ServerProcess Start(const std::vector<std::string>& extraArgs = {}) const;
    /// The text of the folder's log file; empty when there is none.
    std::string Log() const;

    TempDir Dir;
    const uint16_t Port;
};
