#include "DeviceFixture.h"

#include "support/LogText.h"

DeviceFixture::DeviceFixture()
    : Log(std::make_shared<TLogFile>(Dir.File("device.LOG"))),
      HotelOption(std::make_shared<TOption>(Dir.File("Option.ini")))
{
    HotelOption->Sn = HotelCode40;
}

std::vector<std::string> DeviceFixture::LogMessages() const
{
    return LogFileMessages(Log->FileName());
}
