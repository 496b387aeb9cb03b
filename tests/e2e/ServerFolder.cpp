#include "ServerFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/CodePage.h"
#include "support/Environment.h"

ServerFolder::ServerFolder(const std::string& extraOptions) : Port(FreeLoopbackPort())
{
    // Every kind on the one port: a run serves one kind.
    const std::string port = std::to_string(Port);
    Dir.Write("Option.ini",
              "[SysOption]\r\nDoorlockPortNo=" + port + "\r\nPolicePortNo=" + port + "\r\nMemberPortNo=" + port
                  + "\r\n[DoorlockOption]\r\nSn=0123456789ABCDEFGHIJ0123456789abcdefghij\r\n" + extraOptions);
    ScriptEncoder("");
}

void ServerFolder::ScriptEncoder(const std::string& encoder) const
{
    Dir.Write("EncoderSim.ini", "[Encoder]\r\n" + encoder + "[Card]\r\nSerial=1A2B3C4D\r\n");
}

ServerProcess ServerFolder::Start(const std::vector<std::string>& extraArgs, const std::vector<std::string>& extraEnv,
                                  unsigned openFiles) const
{
    std::vector<std::string> args{"--headless", "--dir", Dir.Path()};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<std::string> env{"HOTELLOCK_SIM_FILE=" + Dir.File("EncoderSim.ini"),
                                 "POLICE_SIM_FILE=" + Dir.File("PoliceSim.ini"),
                                 "MEMBERCARD_SIM_FILE=" + Dir.File("MemberSim.ini")};
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    return ServerProcess("lockgate", args, Dir.Path(), env, openFiles);
}

const std::string ReadCardAnswer =
    std::string(
        "<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode><ResultMessage>读卡成功</ResultMessage>"
        "<CardNo>439041101</CardNo></DoorResponse>")
    + '\0';

std::string IssueCardRequest(int n)
{
    return "<Request type=\"IssueCard\"><RequestID/><RegisterId>R" + std::to_string(n)
           + "</RegisterId><Building>01</Building><Floor>02</Floor><Room>" + std::to_string(100 + n % 50)
           + "</Room><Guest>Guest " + std::to_string(n)
           + "</Guest><InDate>2026-12-15</InDate><InTime>14:00:00</InTime><OutDate>2026-12-17</OutDate>"
             "<OutTime>12:00:00</OutTime><Copy>0</Copy></Request>";
}

namespace {

/// The log's bytes in UTF-8: they are in the code page lockgate writes its files in (UTF-8 in the
/// tests on Linux, left as they are; on Windows the system's ANSI code page).
std::string LogText(const std::string& bytes)
{
    const std::string codePage = ProgramsCodePage();
    return CodePage::IsUtf8(codePage) ? bytes : CodePage::ToUtf8(bytes, codePage);
}

} // namespace

std::string ServerFolder::Log() const
{
    for (const auto& entry : std::filesystem::directory_iterator(Dir.Path()))
        if (entry.path().extension() == ".LOG")
            return LogText(Dir.Read(entry.path().filename().string()));
    return {};
}

void ExpectSettingsRefused(const std::vector<TRefusedSettings>& cases)
{
    for (const TRefusedSettings& c : cases) {
        ServerFolder folder;
        c.Prepare(folder);
        ServerProcess server = folder.Start();
        EXPECT_EQ(server.Wait(), 1) << c.What;
        const std::string error = server.Stderr();
        EXPECT_NE(error.find(folder.Dir.File("Option.ini")), std::string::npos) << c.What << ": " << error;
        EXPECT_NE(error.find(c.Expected), std::string::npos) << c.What << ": " << error;
        EXPECT_NE(error.find("改正之前不监听任何端口。\n"), std::string::npos) << c.What << ": " << error;
        EXPECT_EQ(server.Stdout(), "") << c.What;
    }
}
