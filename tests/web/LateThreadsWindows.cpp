// Windows threads start in the system's own library, which a test binary cannot stand in front of.
#include "LateThreads.h"

bool TLateThreads::Possible()
{
    return false;
}

TLateThreads::TLateThreads(std::chrono::milliseconds) {}

TLateThreads::~TLateThreads() = default;
