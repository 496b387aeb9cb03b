#pragma once

#include <functional>

#include "base/DateTime.h"

/// The local wall-clock time, replaceable in tests.
namespace Clock {

TDateTime Now();

/// Makes Now() answer from `source`; an empty function restores the system clock.
void SetForTesting(std::function<TDateTime()> source);

} // namespace Clock
