#pragma once

#include <optional>
#include <string>
#include <string_view>

/// A local date-time as a day count since 1899-12-30 00:00, the fraction being the time of day.
/// 0 stands for "no time" where a stored time may be missing.
using TDateTime = double;

struct TDateTimeParts {
    int Year = 0;
    int Month = 0;
    int Day = 0;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int Millisecond = 0;
};

/// The day-count value of a calendar date and time; nullopt when it is not a real one.
std::optional<TDateTime> EncodeDateTime(const TDateTimeParts& parts);

/// Splits a value after rounding it to the nearest millisecond, so that 12:59:59.9999998
/// (a typical result of the minute shift) reads as 13:00:00.
TDateTimeParts DecodeDateTime(TDateTime value);

/// Moves a date-time by whole minutes (negative moves it back), as (t × 1440 + n) ÷ 1440.
TDateTime ShiftMinutes(TDateTime value, int minutes);

/// Moves a date-time back by `minutes` (negative moves it on).
TDateTime ShiftMinutesBack(TDateTime value, int minutes);

/// Parses "yyyy-MM-dd hh:mm:ss" (month, day and the time fields may have one digit; the seconds
/// may be left out). Anything else, and dates like 2009-02-30 or times like 25:00:00, give nullopt.
std::optional<TDateTime> ParseDateTime(std::string_view text);

/// A time of day written "hh:mm", "hhmm" or "hhmmss", as a fraction of a day; nullopt when it is
/// none.
std::optional<TDateTime> ParseTimeOfDay(std::string_view text);

/// "yyyy-MM-dd hh:mm:ss", the form used in files and the database.
std::string FormatDateTime(TDateTime value);

/// "yyyymmdd", the form of the log file's name.
std::string FormatCompactDate(TDateTime value);
