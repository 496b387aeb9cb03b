#pragma once

#include <functional>

#include "base/DateTime.h"

/// The local wall-clock time, replaceable in tests.
namespace Clock {

TDateTime Now();

/// The system's local time to the millisecond, whatever SetForTesting says.
TDateTime SystemNow();

/// Makes Now() answer from `source`; an empty function restores the system clock.
void SetForTesting(std::function<TDateTime()> source);

} // namespace Clock
