#include "base/Clock.h"

#include <windows.h>

TDateTime Clock::SystemNow()
{
    // The local time to the millisecond in one call, split as the calendar has it.
    SYSTEMTIME local{};
    GetLocalTime(&local);
    TDateTimeParts p;
    p.Year = local.wYear;
    p.Month = local.wMonth;
    p.Day = local.wDay;
    p.Hour = local.wHour;
    p.Minute = local.wMinute;
    p.Second = local.wSecond > 59 ? 59 : local.wSecond; // a leap second
    p.Millisecond = local.wMilliseconds;
    return *EncodeDateTime(p);
}
