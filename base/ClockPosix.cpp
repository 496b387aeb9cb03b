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

std::optional<TDateTime> Clock::LocalFromUtc(TDateTime utc)
{
    const TDateTimeParts p = DecodeDateTime(utc);
    const std::optional<TDateTime> day = EncodeDateTime({p.Year, p.Month, p.Day});
    if (!day)
        return std::nullopt;
    // 25569 is 1970-01-01 as a day count.
    const auto seconds = static_cast<std::time_t>(*day - 25569) * 86400 + p.Hour * 3600 + p.Minute * 60 + p.Second;
    std::tm local{};
    if (!localtime_r(&seconds, &local))
        return std::nullopt;
    return EncodeDateTime({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                           local.tm_sec > 59 ? 59 : local.tm_sec, p.Millisecond});
}
