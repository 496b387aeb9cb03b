#include "DeviceFixture.h"

#include "support/LogText.h"

DeviceFixture::DeviceFixture()
    : Log(std::make_shared<TLogFile>(Dir.File("device.LOG"))),
      HotelOption(std::make_shared<TOperatorSettings>(Dir.File("Option.ini"), std::nullopt))
{
    SetHotelCode(HotelCode40);
}

void DeviceFixture::SetHotelCode(const std::string& code)
{
    Dir.Write("Option.ini", "[DoorlockOption]\r\nSn=" + code + "\r\n");
    HotelOption->Load();
}

std::vector<std::string> DeviceFixture::LogMessages() const
{
    return LogFileMessages(Log->FileName());
}
