// A UTC time as local time under zones set through TZ, which only POSIX reads this way.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "base/Clock.h"

namespace {

class ClockZoneTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (Saved_)
            setenv("TZ", Saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    void Zone(const char* zone)
    {
        setenv("TZ", zone, 1);
        tzset();
    }

private:
    const std::optional<std::string> Saved_ =
        std::getenv("TZ") ? std::optional<std::string>(std::getenv("TZ")) : std::nullopt;
};

TEST_F(ClockZoneTest, ConvertsByTheZonesRulesAtThatMoment)
{
    const struct {
        const char* zone;
        const char* utc;
        const char* local;
    } cases[] = {
        {"UTC0", "2026-11-03 06:00:00", "2026-11-03 06:00:00"},
        {"CST-8", "2026-11-03 06:00:00", "2026-11-03 14:00:00"},
        {"CST-8", "2026-12-31 20:30:15", "2027-01-01 04:30:15"},
        // Summer time in July, standard time in January, under the same rules.
        {"EST5EDT,M3.2.0,M11.1.0", "2026-07-01 12:00:00", "2026-07-01 08:00:00"},
        {"EST5EDT,M3.2.0,M11.1.0", "2026-01-15 12:00:00", "2026-01-15 07:00:00"},
        {"IST-5:30", "2026-03-01 00:00:00", "2026-03-01 05:30:00"},
    };
    for (const auto& c : cases) {
        Zone(c.zone);
        const std::optional<TDateTime> local = Clock::LocalFromUtc(*ParseDateTime(c.utc));
        ASSERT_TRUE(local) << c.zone << " " << c.utc;
        EXPECT_EQ(FormatDateTime(*local), c.local) << c.zone << " " << c.utc;
    }
    // The milliseconds stay.
    Zone("CST-8");
    EXPECT_EQ(DecodeDateTime(*Clock::LocalFromUtc(*ParseDateTime("2026-11-03 06:00:00") + 0.25 / 86400)).Millisecond,
              250);
}

} // namespace
