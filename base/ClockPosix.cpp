#include "base/Clock.h"

#include <ctime>

#include <sys/time.h>

TDateTime Clock::SystemNow()
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    std::tm local{};
    localtime_r(&tv.tv_sec, &local);
    TDateTimeParts p;
    p.Year = local.tm_year + 1900;
    p.Month = local.tm_mon + 1;
    p.Day = local.tm_mday;
    p.Hour = local.tm_hour;
    p.Minute = local.tm_min;
    p.Second = local.tm_sec > 59 ? 59 : local.tm_sec; // a leap second
    p.Millisecond = static_cast<int>(tv.tv_usec / 1000);
    return *EncodeDateTime(p);
}
