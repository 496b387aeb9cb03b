#include "device/BaseMember.h"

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
