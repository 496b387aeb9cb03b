#include "DoorlockServer.h"

#include <cstdlib>

#include "base/Clock.h"
#include "base/IniFile.h"
#include "cards/DoorlockMessageHandler.h"
#include "support/Environment.h"
#include "support/LogText.h"
#include "support/TcpClient.h"

void DoorlockServer::SetUp()
{
    SetEnvironment("HOTELLOCK_SIM_FILE", Dir.File("EncoderSim.ini"));
    SetEncoder("Card", "Serial", "1A2B3C4D");
    SetEncoder("Card", "Blank", "1");
    const TDateTime now = *ParseDateTime(NowText);
    Clock::SetForTesting([now] { return now; });

    const auto log = std::make_shared<TLogFile>(Dir.File("test.LOG"));
    Options = std::make_shared<TSysOption>(Dir.File("Option.ini"));
    Options->Load();
    Dir.Write("Option.ini", "[DoorlockOption]\r\nSn=0123456789ABCDEFGHIJ0123456789abcdefghij\r\n");
    auto hotelCode = std::make_shared<TOperatorSettings>(Dir.File("Option.ini"), std::nullopt);
    hotelCode->Load();

    Device = std::make_shared<THotelDoorlock>(LOCKGATE_BIN_DIR "/", hotelCode, log);
    ASSERT_TRUE(Device->OpenPort());
    ClearLog();

    Context.Device = Device;
    Context.Log = log;
    Context.Options = Options;
    Listener_ = std::make_unique<TListener>([this] { return std::make_unique<TDoorlockMessageHandler>(Context); },
                                            RequestLock_);
    Listener_->Start(0);
}

void DoorlockServer::TearDown()
{
    Listener_.reset();
    Clock::SetForTesting({});
    UnsetEnvironment("HOTELLOCK_SIM_FILE");
}

std::string DoorlockServer::Send(const std::string& request)
{
    const std::optional<std::string> answer = Exchange(Listener_->Port(), request);
    EXPECT_TRUE(answer.has_value()) << "the server did not close the connection";
    return answer.value_or("<time-out>");
}

void DoorlockServer::SetEncoder(const std::string& section, const std::string& key, const std::string& value)
{
    TIniFile state(Dir.File("EncoderSim.ini"));
    state.WriteString(section, key, value);
    state.UpdateFile();
}

std::optional<std::string> DoorlockServer::Encoder(const std::string& section, const std::string& key)
{
    return TIniFile(Dir.File("EncoderSim.ini")).Value(section, key);
}

std::vector<std::string> DoorlockServer::LogLines() const
{
    return LogFileMessages(Dir.File("test.LOG"));
}

std::vector<std::string> DoorlockServer::RequestLog(const std::string& request, bool dispatched,
                                                    const std::vector<std::string>& operationLines)
{
    std::vector<std::string> lines = EntryWithLines("收到消息: ", request);
    if (!dispatched)
        return lines;
    lines.push_back("执行操作->");
    lines.insert(lines.end(), operationLines.begin(), operationLines.end());
    lines.push_back("完成一次操作");
    return lines;
}

void DoorlockServer::ClearLog() const
{
    Dir.Write("test.LOG", "");
}

std::string DoorlockServer::Answer(const std::string& code, const std::string& message, const std::string& cardNo)
{
    return "<DoorResponse><RequestID></RequestID><ResultCode>" + code + "</ResultCode><ResultMessage>" + message
           + "</ResultMessage><CardNo>" + cardNo + "</CardNo></DoorResponse>" + std::string(1, '\0');
}
