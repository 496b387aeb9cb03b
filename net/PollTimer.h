#pragma once

#include <chrono>
#include <memory>

/// A timer for pollers to report: once due, it is reported until cleared or armed again.
class TPollTimer {
public:
    /// Throws std::system_error when the system cannot make one.
    TPollTimer();
    ~TPollTimer();
    TPollTimer(const TPollTimer&) = delete;
    TPollTimer& operator=(const TPollTimer&) = delete;

    /// Due after `wait` (at once when it is not positive), instead of when it was due before.
    void Arm(std::chrono::nanoseconds wait);
    void Clear();

private:
    friend class TPoller;
    /// The descriptor pollers watch: readable while due.
    int Fd() const;

    struct TState;
    const std::unique_ptr<TState> State_;
};
