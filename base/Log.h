#pragma once

#include <string_view>

/// Where the server's work is written down: one entry per call, time-stamped by the log itself.
/// Writing never fails its caller.
class TLog {
public:
    virtual ~TLog() = default;
    virtual void WriteLine(std::string_view message) = 0;
    /// An entry telling that records were not stored, or cannot be: one the log cannot keep must
    /// still be seen.
    virtual void WriteRecordLoss(std::string_view message) { WriteLine(message); }
};
