#pragma once

#include <cstdint>
#include <functional>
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
    /// `lockgate --headless --dir` on this folder and its devices; `extraEnv` and `openFiles` as
    /// ServerProcess takes them.
    ServerProcess Start(const std::vector<std::string>& extraArgs = {}, const std::vector<std::string>& extraEnv = {},
                        unsigned openFiles = 0) const;
    /// The text of the folder's log file in UTF-8; empty when there is none.
    std::string Log() const;

    TempDir Dir;
    const uint16_t Port;
};

/// An IssueCard request with register id R<n> and guest "Guest <n>", for room 01 02 (100 + n % 50)
/// from 2026-12-15 14:00:00 to 2026-12-17 12:00:00.
std::string IssueCardRequest(int n);

/// What the simulated encoder's card answers to a ReadCard request, with the closing 0x00.
extern const std::string ReadCardAnswer;

/// A folder whose settings lockgate must refuse, and what standard error then says of them.
struct TRefusedSettings {
    const char* What;
    std::function<void(const ServerFolder&)> Prepare;
    std::string Expected;
};
/// Runs lockgate on a fresh folder made ready by each case: it ends with status 1 having listened
/// on nothing, and standard error names Option.ini and what is wrong with it.
void ExpectSettingsRefused(const std::vector<TRefusedSettings>& cases);
