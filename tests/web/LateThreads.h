#pragma once

#include <chrono>

/// While one lives, every thread this process starts begins its work only after `delay`, as on a
/// machine too busy to run it at once: races with a thread's first steps then show every time.
class TLateThreads {
public:
    /// Whether this system lets a test hold its threads back (the POSIX C library does).
    static bool Possible();

    explicit TLateThreads(std::chrono::milliseconds delay);
    ~TLateThreads();
    TLateThreads(const TLateThreads&) = delete;
    TLateThreads& operator=(const TLateThreads&) = delete;
};
