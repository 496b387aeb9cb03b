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

std::optional<TDateTime> Clock::LocalFromUtc(TDateTime utc)
{
    const TDateTimeParts p = DecodeDateTime(utc);
    SYSTEMTIME universal{};
    universal.wYear = static_cast<WORD>(p.Year);
    universal.wMonth = static_cast<WORD>(p.Month);
    universal.wDay = static_cast<WORD>(p.Day);
    universal.wHour = static_cast<WORD>(p.Hour);
    universal.wMinute = static_cast<WORD>(p.Minute);
    universal.wSecond = static_cast<WORD>(p.Second);
    universal.wMilliseconds = static_cast<WORD>(p.Millisecond);
    // The zone GetLocalTime answers in, with the rules in force at that moment.
    SYSTEMTIME local{};
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local))
        return std::nullopt;
    return EncodeDateTime({local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond,
                           local.wMilliseconds});
}
