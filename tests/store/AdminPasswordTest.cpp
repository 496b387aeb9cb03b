#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "settings/OperatorSettings.h"
#include "store/AdminPassword.h"
#include "support/MemoryLog.h"
#include "support/TempDir.h"

namespace {

// "vadiru" hashed by an earlier build: what is stored once keeps matching.
const std::string HashedVadiru =
    "$argon2id$v=19$m=65536,t=2,p=1$9JLhCsg0tyUEDPGVEp6KLw$AzxerjsScqfQ4jahzzdkJ4dMmLooQ5Es+JnySKBe7MA";
const std::string SetupVadiru = "[Install]\r\nDefaultPassword=vadiru\r\n";

std::unique_ptr<TOperatorSettings> LoadOptions(const TempDir& dir)
{
    auto options = std::make_unique<TOperatorSettings>(dir.File("Option.ini"), ReadInstallDefaultPassword(dir.Path()));
    options->Load();
    return options;
}

TEST(AdminPassword, Rules)
{
    struct Case {
        const char* what;
        std::optional<std::string> setupIni;  ///< none: no Setup.ini
        std::optional<std::string> optionIni; ///< none: no Option.ini
        std::vector<std::string> changes;     ///< new passwords set in turn, each saved and read back
        std::vector<std::pair<std::string, bool>> entries; ///< entry, whether it matches
    };
    const Case cases[] = {
        {"installation default", SetupVadiru, std::nullopt, {},
         {{"vadiru", true}, {" vadiru\t\r\n", true}, {"Vadiru", false}, {"vadir", false}, {"", false}}},
        {"hashed installation default", "[Install]\r\nDefaultPassword=" + HashedVadiru + "\r\n", std::nullopt, {},
         {{"\tvadiru ", true}, {"VADIRU", false}, {HashedVadiru, false}}},
        {"plain password of an older installation", SetupVadiru, "[SysOption]\r\nPassword=Geheim 7\r\n", {},
         {{"Geheim 7", true}, {" \tGeheim 7\r\n", true}, {"geheim 7", false}, {"Geheim7", false}, {"vadiru", false}}},
        {"a change replaces the default", SetupVadiru, std::nullopt, {"neu"}, {{"neu", true}, {"vadiru", false}}},
        {"a change replaces a plain password", SetupVadiru, "[SysOption]\r\nPassword=alt\r\n", {" alt2 "},
         {{"alt2", true}, {" alt2 ", true}, {"alt", false}}},
        {"two changes to the same password", SetupVadiru, std::nullopt, {"neu", "neu"}, {{"neu", true}}},
        {"the empty new password", SetupVadiru, std::nullopt, {" \t "}, {{"", true}, {"  ", true}, {"x", false}}},
        {"a present empty Password", std::nullopt, "[SysOption]\r\nPassword=\r\n", {},
         {{"", true}, {" ", true}, {"vadiru", false}}},
        {"no password at all", std::nullopt, std::nullopt, {}, {{"", false}, {" ", false}, {"vadiru", false}}},
        {"Setup.ini without the key", "[Install]\r\n", "[SysOption]\r\nDoorlockPortNo=1\r\n", {}, {{"", false}}},
        {"a plain value with the marker is taken as hashed", std::nullopt, "[SysOption]\r\nPassword=$argon2id$x\r\n", {},
         {{"$argon2id$x", false}, {"x", false}}},
        {"blanks inside stay", SetupVadiru, std::nullopt, {"管理 员"}, {{" 管理 员\t", true}, {"管理员", false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        if (c.setupIni)
            dir.Write("Setup.ini", *c.setupIni);
        if (c.optionIni)
            dir.Write("Option.ini", *c.optionIni);
        auto options = LoadOptions(dir);
        for (const std::string& change : c.changes) {
            const std::optional<std::string> before = options->Password();
            MemoryLog log;
            options->ChangePassword(AdminPassword::Hash(change), "窗口", log);
            options = LoadOptions(dir);
            const std::optional<std::string> after = options->Password();
            ASSERT_TRUE(after.has_value());
            EXPECT_TRUE(after->starts_with("$argon2id$")) << *after;
            EXPECT_NE(after, before) << "a fresh salt for every change";
        }
        for (const auto& [entry, matches] : c.entries)
            EXPECT_EQ(AdminPassword::Matches(entry, options->Password()), matches) << '"' << entry << '"';
    }
}

} // namespace
