#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "app/CommandLine.h"
#include "app/SecretHash.h"
#include "settings/RoomKeysSetting.h"
#include "store/AdminPassword.h"
#include "support/TempDir.h"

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
    EXPECT_TRUE(ParseCommandLine({"--hash-secret"}).HashSecret);
}

TEST(CommandLine, TheSecretsHashIsOneThatTheRoomKeysSectionTakesAndMatches)
{
    std::istringstream input("s3cret pass\r\nnext line\n");
    const std::string hash = SecretHashOf(input);
    EXPECT_TRUE(AdminPassword::Matches("s3cret pass", hash));
    EXPECT_FALSE(AdminPassword::Matches("s3cret pas", hash));
    TempDir dir;
    dir.Write("Option.ini", "[RoomKeys]\r\nPort=8443\r\nUser=pms\r\nSecret=" + hash + "\r\n");
    const TRoomKeysSetting setting = TRoomKeysSetting::Read(dir.File("Option.ini"));
    EXPECT_EQ(setting.Error, "");
    EXPECT_EQ(setting.SecretHash, hash);

    std::istringstream empty(" \n");
    EXPECT_THROW(SecretHashOf(empty), std::runtime_error);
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
    EXPECT_NE(UsageText(true).find("--hash-secret"), std::string::npos);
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

// The service manager's commands (the Windows build's) go with the folder, and those that start a
// server with its kind; a build without them knows none of them.
TEST(CommandLine, ServiceCommandsOnlyWhereTheBuildHasThemAndOnlyWithTheirOptions)
{
    const std::pair<std::vector<std::string>, TServiceCommand> taken[] = {
        {{}, TServiceCommand::None},
        {{"--headless"}, TServiceCommand::None},
        {{"--service", "--dir", "C:\\ProgramData\\lockgate"}, TServiceCommand::Service},
        {{"--service", "--kind", "police"}, TServiceCommand::Service},
        {{"--stop"}, TServiceCommand::Stop},
        {{"--dir=D:\\desk", "--stop"}, TServiceCommand::Stop},
        {{"--install-service", "--dir", "D:\\desk", "--kind=3"}, TServiceCommand::Install},
        {{"--uninstall-service"}, TServiceCommand::Uninstall},
    };
    for (const auto& [args, command] : taken)
        EXPECT_EQ(ParseCommandLine(args, true).Service, command) << ::testing::PrintToString(args);
    EXPECT_EQ(ParseCommandLine({"--dir", "D:\\desk", "--stop"}, true).Dir, "D:\\desk");

    const std::vector<std::string> refused[] = {
        {"--stop", "--headless"},       {"--stop", "--kind", "door"},    {"--uninstall-service", "--kind=1"},
        {"--service", "--create-db"},   {"--install-service", "--stop"}, {"--service", "--service"},
        {"--install-service", "--help"}, {"--version", "--stop"},
    };
    for (const auto& args : refused) {
        try {
            ParseCommandLine(args, true);
            ADD_FAILURE() << ::testing::PrintToString(args) << " was taken";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find("goes only with --dir"), std::string::npos) << e.what();
        }
    }
    for (const char* command : {"--service", "--stop", "--install-service", "--uninstall-service"})
        EXPECT_THROW(ParseCommandLine({command}), std::invalid_argument) << command;

    EXPECT_EQ(UsageText(true).find("--stop"), std::string::npos);
    EXPECT_EQ(UsageText(false).find("service"), std::string::npos);
    const std::string withService = UsageText(false, true);
    for (const char* command : {"--service", "--stop [--dir DIR]", "--install-service", "--uninstall-service"})
        EXPECT_NE(withService.find(command), std::string::npos) << command;
    EXPECT_EQ(withService.find("SIGTERM"), std::string::npos);
}

} // namespace
