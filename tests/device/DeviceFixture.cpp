#include "DeviceFixture.h"

DeviceFixture::DeviceFixture()
    : Log(std::make_shared<TLogFile>(Dir.File("device.LOG"))),
      HotelOption(std::make_shared<TOption>(Dir.File("Option.ini")))
{
    HotelOption->Sn = HotelCode40;
}

std::vector<std::string> DeviceFixture::LogMessages() const
{
    const std::string text = Dir.Exists("device.LOG") ? Dir.Read("device.LOG") : std::string();
    constexpr size_t StampLength = sizeof "yyyy-mm-dd hh:nn:ss " - 1;
    std::vector<std::string> messages;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find("\r\n", pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(pos, end - pos);
        EXPECT_GE(line.size(), StampLength) << line;
        messages.push_back(line.size() >= StampLength ? line.substr(StampLength) : line);
        pos = end + 2;
    }
    return messages;
}
