#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "server/SteadyClock.h"

/// The console's logged-in sessions. A session is a 256-bit random id (the cookie) with its own
/// random CSRF token; it ends after IdleLimit without use, or when ended.
class TSessionTable {
public:
    static constexpr std::chrono::minutes IdleLimit{30};
    /// More sessions than this and the one used longest ago makes room: memory stays bounded.
    static constexpr size_t MaxSessions = 64;

    struct TSession {
        std::string Id;
        std::string Csrf;
        /// The password changes in force when it began (see TOperatorSettings::PasswordChanges).
        uint64_t PasswordChanges = 0;
    };

    explicit TSessionTable(TSteadyClock now);

    TSession Create(uint64_t passwordChanges);
    /// The session with `id`, if it is still open. `use` counts as use and restarts its idle time;
    /// a status refresh made by the page on its own does not.
    std::optional<TSession> Find(const std::string& id, bool use = true);
    void End(const std::string& id);
    /// Ends every session but `id`, which goes on under `passwordChanges`.
    void KeepOnly(const std::string& id, uint64_t passwordChanges);

private:
    struct TEntry {
        std::string Csrf;
        uint64_t PasswordChanges = 0;
        std::chrono::steady_clock::time_point LastUse;
    };
    void DropExpired(std::chrono::steady_clock::time_point now);

    const TSteadyClock Now_;
    std::mutex Mutex_;
    std::map<std::string, TEntry> Sessions_;
};

/// `bytes` random bytes from the system's generator, in hexadecimal.
std::string RandomHex(size_t bytes);
