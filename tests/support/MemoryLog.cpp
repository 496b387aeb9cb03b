#include "support/MemoryLog.h"

void MemoryLog::WriteLine(std::string_view message)
{
    const std::lock_guard lock(Mutex_);
    Lines_.emplace_back(message);
}

std::vector<std::string> MemoryLog::Lines() const
{
    const std::lock_guard lock(Mutex_);
    return Lines_;
}
