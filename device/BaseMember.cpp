#include "device/BaseMember.h"

int32_t ChannelOfCardKind(std::string_view kind)
{
    return kind == "酒店会员卡" ? HotelMemberChannel : AllianceMemberChannel;
}

void TBaseMember::ShowOptionDialog() {}

bool TBaseMember::OpenPort()
{
    return false;
}

bool TBaseMember::ClosePort()
{
    return false;
}

bool TBaseMember::Beep()
{
    return false;
}

bool TBaseMember::WriteMemberCard(const std::string&, const std::string&, const std::string&, const std::string&,
                                  int32_t)
{
    return false;
}

bool TBaseMember::ReadMemberCard(bool, std::string&, std::string&, std::string&, std::string&, std::string&,
                                 int32_t)
{
    return false;
}
