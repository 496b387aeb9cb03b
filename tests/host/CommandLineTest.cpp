#include <gtest/gtest.h>

#include <stdexcept>

#include "host/CommandLine.h"

namespace {

TEST(CommandLine, ParsesTheOptions)
{
    const TCommandLine none = ParseCommandLine({});
    EXPECT_FALSE(none.Headless || none.CreateDb || none.Help || none.Version || none.Dir);

    // The argument after --dir is its value, so "/srv/lock" is not refused as a stray word the way
    // "extra" is below.
    const TCommandLine all = ParseCommandLine({"--headless", "--dir", "/srv/lock", "--create-db"});
    EXPECT_TRUE(all.Headless);
    EXPECT_TRUE(all.CreateDb);
    EXPECT_EQ(all.Dir, "/srv/lock");
    EXPECT_EQ(ParseCommandLine({"--dir=/x"}).Dir, "/x");
    EXPECT_TRUE(ParseCommandLine({"--help"}).Help);
    EXPECT_TRUE(ParseCommandLine({"--version"}).Version);
}

TEST(CommandLine, RejectsWhatItDoesNotKnow)
{
    for (const auto& args : std::vector<std::vector<std::string>>{{"--dir"}, {"--dir", ""}, {"--verbose"}, {"extra"}})
        EXPECT_THROW(ParseCommandLine(args), std::invalid_argument);
}

} // namespace
