#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "roomkeys/SecretDigest.h"
#include "server/SteadyClock.h"

/// The answers given to requests by their x-request-id, kept for Keep: a PMS's or a proxy's retry
/// after a lost answer gets the first answer again and drives no device (a second "new" card
/// would lock the first guest out). At most MaxKept answers: past it the oldest goes.
class TRequestReplay {
public:
    static constexpr std::chrono::minutes Keep{10};
    static constexpr size_t MaxKept = 10000;

    /// What Claim found for an id.
    struct TClaim {
        /// The caller carries the request out and then calls Remember or Forget.
        bool Mine = false;
        /// The answer already given (not Mine).
        std::optional<std::string> Answer;
    };

    explicit TRequestReplay(TSteadyClock now);

    /// Claims `id`. While another request with the same id is being carried out, waits up to
    /// `bound` for its answer: none when it did not come (the caller answers busy).
    TClaim Claim(std::string_view id, std::chrono::milliseconds bound);
    /// The answer of the request that claimed `id`.
    void Remember(std::string_view id, std::string answer);
    /// The request that claimed `id` did nothing: a retry may carry it out.
    void Forget(std::string_view id);

private:
    struct TEntry {
        std::optional<std::string> Answer;
        std::chrono::steady_clock::time_point Since;
    };
    void DropOld(std::chrono::steady_clock::time_point now);
    /// Drops the oldest answer.
    void DropFront();

    const TSteadyClock Now_;
    std::mutex Mutex_;
    std::condition_variable Answered_;
    std::map<TSecretDigest, TEntry> Entries_;
    /// The answered ones in the order they were answered, for dropping the oldest.
    std::deque<std::pair<std::chrono::steady_clock::time_point, TSecretDigest>> Order_;
};
