#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

/// How many accepted connections may be open at once, so that peers never take the descriptors
/// the log, the database and the devices need: the open-file limit less the descriptors open when
/// the listener started and a reserve. Connections are counted as they open and close, so a check
/// costs no system call.
class TConnectionBudget {
public:
    /// Descriptors kept free for everything but peers.
    static constexpr size_t Reserve = 64;

    /// The budget of this process as it stands: its open-file limit and the descriptors it has open.
    static std::shared_ptr<TConnectionBudget> OfThisProcess();
    /// The connections `free` descriptors allow: all but the reserve, or half of them when fewer
    /// than twice the reserve are free; at least one, so that a low limit slows peers but never
    /// shuts them all out.
    static size_t CapacityFor(size_t free);

    explicit TConnectionBudget(size_t capacity) : Capacity_(capacity) {}

    void Opened() { Open_.fetch_add(1, std::memory_order_relaxed); }
    void Closed() { Open_.fetch_sub(1, std::memory_order_relaxed); }
    /// True while no further connection may be taken.
    bool Full() const { return Open_.load(std::memory_order_relaxed) >= Capacity_; }

private:
    const size_t Capacity_;
    std::atomic<size_t> Open_{0};
};
