#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/Log.h"

/// A log that keeps its lines in memory, for a test to read; written from any thread.
class MemoryLog : public TLog {
public:
    void WriteLine(std::string_view message) override;
    std::vector<std::string> Lines() const;

private:
    mutable std::mutex Mutex_;
    std::vector<std::string> Lines_;
};
