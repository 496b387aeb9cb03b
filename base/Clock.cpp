#include "base/Clock.h"

#include <utility>

namespace {
std::function<TDateTime()> TestSource;
}

TDateTime Clock::Now()
{
    return TestSource ? TestSource() : SystemNow();
}

void Clock::SetForTesting(std::function<TDateTime()> source)
{
    TestSource = std::move(source);
}
