#include <gtest/gtest.h>

#include "base/DateTime.h"

namespace {

TDateTime At(const char* text)
{
    const auto value = ParseDateTime(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value.value_or(0);
}

TEST(DateTime, DayCountMatchesTheEpoch)
{
    EXPECT_DOUBLE_EQ(At("1899-12-30 00:00:00"), 0.0);
    EXPECT_DOUBLE_EQ(At("1900-01-01 12:00:00"), 2.5);
    EXPECT_DOUBLE_EQ(At("2008-05-01 00:00:00"), 39569.0);
}

TEST(DateTime, ParsingIsStrict)
{
    for (const char* bad : {"2009/03/01 14:00:00", "2009-13-01 14:00:00", "2009-02-30 14:00:00",
                            "0000-01-01 00:00:00", "2009-03-01 25:00:00", "2009-03-01 14:60:00",
                            "2009-03-01", "2009-03-01 14:00:00 ", " 2009-03-01 14:00:00", "",
                            "2009-03-01T14:00:00", "99-03-01 14:00:00", "2009-03-01 14:00:00:00"})
        EXPECT_FALSE(ParseDateTime(bad).has_value()) << bad;
    EXPECT_EQ(FormatDateTime(At("2009-3-1 4:05")), "2009-03-01 04:05:00");
    EXPECT_EQ(FormatDateTime(At("2008-02-29 23:59:59")), "2008-02-29 23:59:59");
}

TEST(DateTime, MinuteShiftRoundsToTheIntendedMinute)
{
    const TDateTime checkIn = At("2009-03-01 14:00:00");
    EXPECT_EQ(FormatDateTime(ShiftMinutes(checkIn, -30)), "2009-03-01 13:30:00");
    EXPECT_EQ(FormatDateTime(ShiftMinutes(At("2009-03-02 12:00:00"), 60)), "2009-03-02 13:00:00");
    EXPECT_EQ(FormatDateTime(ShiftMinutes(At("2009-03-01 00:10:00"), -30)), "2009-02-28 23:40:00");
    // Each step of the shift leaves a value a hair off the minute; splitting must not show 12:59:59.
    TDateTime t = At("2009-03-01 12:00:00");
    for (int i = 0; i < 60; ++i)
        t = ShiftMinutes(t, 1);
    const TDateTimeParts p = DecodeDateTime(t);
    EXPECT_EQ(p.Hour, 13);
    EXPECT_EQ(p.Minute, 0);
    EXPECT_EQ(p.Second, 0);
}

TEST(DateTime, EncodeAndDecodeAgree)
{
    const TDateTimeParts in{2008, 5, 1, 14, 30, 59, 250};
    const TDateTimeParts out = DecodeDateTime(*EncodeDateTime(in));
    EXPECT_EQ(out.Year, 2008);
    EXPECT_EQ(out.Month, 5);
    EXPECT_EQ(out.Day, 1);
    EXPECT_EQ(out.Hour, 14);
    EXPECT_EQ(out.Minute, 30);
    EXPECT_EQ(out.Second, 59);
    EXPECT_EQ(out.Millisecond, 250);
    EXPECT_EQ(FormatCompactDate(*EncodeDateTime(in)), "20080501");
}

} // namespace
