#include "KindServer.h"

#include <cstdlib>

#include "base/IniFile.h"
#include "support/Environment.h"
#include "support/LogText.h"
#include "support/TcpClient.h"

void KindServer::SetUp()
{
    SetEnvironment("MEMBERCARD_SIM_FILE", Dir.File("MemberSim.ini"));
    SetEnvironment("POLICE_SIM_FILE", Dir.File("PoliceSim.ini"));
    Log = std::make_shared<TLogFile>(Dir.File("test.LOG"));
    MemberContext = {Log, std::make_shared<TSimulatedMember>(TSimulatedMember::DefaultStateFile())};
    PoliceContext = {Log, std::make_shared<TSimulatedPolice>(TSimulatedPolice::DefaultStateFile())};
    Listener_ = std::make_unique<TListener>([this] { return CreateHandler(); }, RequestLock_);
    Listener_->Start(0);
}

void KindServer::TearDown()
{
    Listener_.reset();
    UnsetEnvironment("MEMBERCARD_SIM_FILE");
    UnsetEnvironment("POLICE_SIM_FILE");
}

std::string KindServer::Send(const std::string& request)
{
    const std::optional<std::string> answer = Exchange(Listener_->Port(), request);
    EXPECT_TRUE(answer.has_value()) << "the server did not close the connection";
    return answer.value_or("<time-out>");
}

std::string KindServer::State(const std::string& file, const char* section, const char* key) const
{
    return TIniFile(Dir.File(file), TIniValues::Utf8).ReadString(section, key, "<absent>");
}

std::vector<std::string> KindServer::LogLines() const
{
    return LogFileMessages(Dir.File("test.LOG"));
}

std::vector<std::string> ReceivedLog(const std::string& request)
{
    return EntryWithLines("收到消息: ", request);
}
