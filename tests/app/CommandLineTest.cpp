#include <gtest/gtest.h>

#include <stdexcept>

#include "app/CommandLine.h"

namespace {

TEST(CommandLine, ParsesTheOptions)
{
    const TCommandLine none = ParseCommandLine({});
    EXPECT_FALSE(none.Headless || none.CreateDb || none.Help || none.Version || none.Dir);

    const TCommandLine all = ParseCommandLine({"--headless", "--dir", "/srv/lock", "--create-db"});
    EXPECT_TRUE(all.Headless);
    EXPECT_TRUE(all.CreateDb);
    EXPECT_EQ(all.Dir, "/srv/lock");
    EXPECT_EQ(ParseCommandLine({"--dir=/x"}).Dir, "/x");
    EXPECT_TRUE(ParseCommandLine({"--help"}).Help);
    EXPECT_TRUE(ParseCommandLine({"--version"}).Version);
}

TEST(CommandLine, KindByNameOrNumberDoorWhenAbsent)
{
    const std::pair<std::vector<std::string>, TInterfaceKind> cases[] = {
        {{}, TInterfaceKind::Doorlock},
        {{"--kind", "door"}, TInterfaceKind::Doorlock},
        {{"--kind", "1"}, TInterfaceKind::Doorlock},
        {{"--kind", "police"}, TInterfaceKind::Police},
        {{"--kind=2"}, TInterfaceKind::Police},
        {{"--kind", "member", "--headless"}, TInterfaceKind::Member},
        {{"--kind=3"}, TInterfaceKind::Member},
    };
    for (const auto& [args, kind] : cases)
        EXPECT_EQ(ParseCommandLine(args).Kind, kind) << ::testing::PrintToString(args);
    EXPECT_NE(UsageText(true).find("--kind"), std::string::npos);
}

TEST(CommandLine, RejectsWhatItDoesNotKnow)
{
    for (const auto& args : std::vector<std::vector<std::string>>{{"--dir"}, {"--dir", ""}, {"--verbose"}, {"extra"}})
        EXPECT_THROW(ParseCommandLine(args), std::invalid_argument);
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--kind"}, {"--kind", ""}, {"--kind", "Police"}, {"--kind", "4"}, {"--kind=0"}, {"--kind", "--headless"}}) {
        try {
            ParseCommandLine(args);
            ADD_FAILURE() << ::testing::PrintToString(args) << " was taken";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find("--kind"), std::string::npos) << e.what();
        }
    }
}

} // namespace
