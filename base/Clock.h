#pragma once

#include <functional>
#include <optional>

#include "base/DateTime.h"

/// The local wall-clock time, replaceable in tests.
namespace Clock {

TDateTime Now();

/// The system's local time to the millisecond, whatever SetForTesting says.
TDateTime SystemNow();

/// The local date-time of a UTC one, by the system's time-zone rules at that moment (not the
/// testing clock's); nullopt when the system cannot convert it.
std::optional<TDateTime> LocalFromUtc(TDateTime utc);

/// Makes Now() answer from `source`; an empty function restores the system clock.
void SetForTesting(std::function<TDateTime()> source);

} // namespace Clock
