#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "cards/MessageHandler.h"

/// Work that a caller other than the XML port (the FIAS link, the console, the window) carries on
/// the request lane: run in its turn under the request lock, its answer handed to the caller once
/// what it wrote is durable. The caller waits as long as it chooses; a job whose caller gave up
/// before it began never runs.
class TLaneJob : public std::enable_shared_from_this<TLaneJob> {
public:
    /// Runs under the request lock; fills the note and gives the answer.
    using TWork = std::function<std::string(TRequestNote& note)>;

    /// `peer`: who asked, as the journal shows it, unless the work says otherwise.
    explicit TLaneJob(TWork work, std::string peer = {});

    /// On the lane, under the request lock: runs the work unless its caller has given up, and
    /// gives what hands the answer over, to be run once what the work wrote is durable. Does not
    /// throw: what the work throws goes to the caller.
    std::function<void()> Run();
    /// The lane closed before the job began: it never runs, and its caller wakes.
    void Drop();
    /// What the job was, once Run: the journal lists it when it has a type.
    TRequestNote Note() const { return Note_; }

    /// Waits for the answer until `stop` is requested or `limit` has passed (none: no limit),
    /// calling `meanwhile` (if any) every few milliseconds of the wait, on the caller's thread: a
    /// window paints, and hears of a stop, while it waits. None when the lane dropped the job, when
    /// the caller gave up (the job is then abandoned), or when what the work wrote could not be made
    /// durable. Throws what the work threw.
    std::optional<std::string> Wait(std::stop_token stop = {},
                                    std::optional<std::chrono::milliseconds> limit = std::nullopt,
                                    const std::function<void()>& meanwhile = {});
    /// Whether the lane dropped the job before it began.
    bool Dropped() const;
    /// Whether its caller gave up waiting.
    bool Abandoned() const;

private:
    class THandOver;
    enum class TStage { Queued, Begun, Ended };

    void End(std::optional<std::string> answer, std::exception_ptr failure);

    const TWork Work_;
    /// Written by the work on the lane, read there by the journal.
    TRequestNote Note_;

    mutable std::mutex Mutex_;
    std::condition_variable_any Changed_;
    TStage Stage_ = TStage::Queued;
    bool Dropped_ = false;
    bool Abandoned_ = false;
    std::optional<std::string> Answer_;
    std::exception_ptr Failure_;
};
