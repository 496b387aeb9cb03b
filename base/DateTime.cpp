#include "base/DateTime.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr long long MsPerDay = 86'400'000;

// Days from 1970-01-01 to a civil date in the proleptic Gregorian calendar.
long long DaysFromCivil(long long y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, int& year, int& month, int& day)
{
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (month <= 2));
}

const long long EpochOffset = DaysFromCivil(1899, 12, 30);

bool IsLeapYear(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int y, int m)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeapYear(y) ? 29 : days[m - 1];
}

// Reads 1..maxDigits decimal digits at pos; advances pos.
std::optional<int> ReadNumber(std::string_view text, size_t& pos, size_t minDigits, size_t maxDigits)
{
    size_t start = pos;
    int value = 0;
    while (pos < text.size() && pos - start < maxDigits && text[pos] >= '0' && text[pos] <= '9')
        value = value * 10 + (text[pos++] - '0');
    if (pos - start < minDigits)
        return std::nullopt;
    return value;
}

bool Expect(std::string_view text, size_t& pos, char c)
{
    if (pos >= text.size() || text[pos] != c)
        return false;
    ++pos;
    return true;
}

} // namespace

std::optional<TDateTime> EncodeDateTime(const TDateTimeParts& p)
{
    if (p.Year < 1 || p.Year > 9999 || p.Month < 1 || p.Month > 12 || p.Day < 1
        || p.Day > DaysInMonth(p.Year, p.Month) || p.Hour < 0 || p.Hour > 23 || p.Minute < 0
        || p.Minute > 59 || p.Second < 0 || p.Second > 59 || p.Millisecond < 0 || p.Millisecond > 999)
        return std::nullopt;
    const long long days = DaysFromCivil(p.Year, p.Month, p.Day) - EpochOffset;
    const double fraction =
        ((p.Hour * 60.0 + p.Minute) * 60.0 + p.Second + p.Millisecond / 1000.0) / 86400.0;
    // Before the epoch the day count is negative while the time of day still counts forward.
    return days >= 0 ? days + fraction : days - fraction;
}

TDateTimeParts DecodeDateTime(TDateTime value)
{
    long long days = static_cast<long long>(std::trunc(value));
    long long ms = std::llround(std::fabs(value - std::trunc(value)) * MsPerDay);
    if (ms >= MsPerDay) {
        ms -= MsPerDay;
        days += value < 0 ? -1 : 1;
    }
    TDateTimeParts p;
    CivilFromDays(days + EpochOffset, p.Year, p.Month, p.Day);
    p.Hour = static_cast<int>(ms / 3'600'000);
    p.Minute = static_cast<int>(ms / 60'000 % 60);
    p.Second = static_cast<int>(ms / 1000 % 60);
    p.Millisecond = static_cast<int>(ms % 1000);
    return p;
}

TDateTime ShiftMinutes(TDateTime value, int minutes)
{
    return (value * 1440.0 + minutes) / 1440.0;
}

TDateTime ShiftMinutesBack(TDateTime value, int minutes)
{
    // The one minute count that cannot be negated goes back in two steps.
    if (minutes == INT_MIN)
        return ShiftMinutes(ShiftMinutes(value, INT_MAX), 1);
    return ShiftMinutes(value, -minutes);
}

std::optional<TDateTime> ParseDateTime(std::string_view text)
{
    TDateTimeParts p;
    size_t pos = 0;
    auto year = ReadNumber(text, pos, 4, 4);
    if (!year || !Expect(text, pos, '-'))
        return std::nullopt;
    auto month = ReadNumber(text, pos, 1, 2);
    if (!month || !Expect(text, pos, '-'))
        return std::nullopt;
    auto day = ReadNumber(text, pos, 1, 2);
    if (!day || !Expect(text, pos, ' '))
        return std::nullopt;
    auto hour = ReadNumber(text, pos, 1, 2);
    if (!hour || !Expect(text, pos, ':'))
        return std::nullopt;
    auto minute = ReadNumber(text, pos, 1, 2);
    if (!minute)
        return std::nullopt;
    std::optional<int> second = 0;
    if (pos < text.size() && (!Expect(text, pos, ':') || !(second = ReadNumber(text, pos, 1, 2))))
        return std::nullopt;
    if (pos != text.size())
        return std::nullopt;
    p.Year = *year;
    p.Month = *month;
    p.Day = *day;
    p.Hour = *hour;
    p.Minute = *minute;
    p.Second = *second;
    return EncodeDateTime(p);
}

std::optional<TDateTime> ParseTimeOfDay(std::string_view text)
{
    std::string digits(text);
    if (digits.size() == 5 && digits[2] == ':')
        digits.erase(2, 1);
    size_t pos = 0;
    const std::optional<int> hour = ReadNumber(digits, pos, 2, 2);
    const std::optional<int> minute = ReadNumber(digits, pos, 2, 2);
    const std::optional<int> second = digits.size() == 6 ? ReadNumber(digits, pos, 2, 2) : 0;
    if ((digits.size() != 4 && digits.size() != 6) || !hour || !minute || !second || pos != digits.size()
        || *hour > 23 || *minute > 59 || *second > 59)
        return std::nullopt;
    return (*hour * 3600 + *minute * 60 + *second) / 86400.0;
}

std::string FormatDateTime(TDateTime value)
{
    const TDateTimeParts p = DecodeDateTime(value);
    char text[32];
    if (p.Year < 0 || p.Year > 9999) {
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", p.Year, p.Month, p.Day, p.Hour,
                      p.Minute, p.Second);
        return text;
    }
    // Every log entry starts with one: the digits by hand, without printf's format parsing.
    const auto put = [](char* at, int number, int digits) {
        for (int i = digits - 1; i >= 0; --i, number /= 10)
            at[i] = static_cast<char>('0' + number % 10);
    };
    std::memcpy(text, "0000-00-00 00:00:00", 19);
    put(text, p.Year, 4);
    put(text + 5, p.Month, 2);
    put(text + 8, p.Day, 2);
    put(text + 11, p.Hour, 2);
    put(text + 14, p.Minute, 2);
    put(text + 17, p.Second, 2);
    return std::string(text, 19);
}

std::string FormatCompactDate(TDateTime value)
{
    const TDateTimeParts p = DecodeDateTime(value);
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02d%02d", p.Year, p.Month, p.Day);
    return text;
}
