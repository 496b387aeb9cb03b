#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "server/RequestLane.h"

/// One of the console's operations, carried on the request lane like every other request: run
/// under the request lock in arrival order, its answer handed back once what it wrote is durable
/// to the console's thread, which waits for it a bounded time.
class TLaneCall : public TLaneJob, public std::enable_shared_from_this<TLaneCall> {
public:
    /// Runs under the request lock; fills the note and gives the answer's JSON text.
    using TWork = std::function<std::string(TRequestNote& note)>;

    TLaneCall(TWork work, std::string peer);

    std::function<void()> Run() override;
    void Drop() override;
    TRequestNote Note() const override { return Note_; }

    /// The answer, once durable; none when the lane dropped the call or `limit` passed first.
    std::optional<std::string> Wait(std::chrono::milliseconds limit);

private:
    const TWork Work_;
    TRequestNote Note_;
    std::mutex Mutex_;
    std::condition_variable Done_;
    bool Ended_ = false;
    std::optional<std::string> Answer_;
};
