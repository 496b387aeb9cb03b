#include "device/BaseDoorlock.h"

void TBaseDoorlock::ShowOptionDialog() {}

bool TBaseDoorlock::OpenPort()
{
    return false;
}

bool TBaseDoorlock::IsOpen() const
{
    return false;
}

void TBaseDoorlock::Beep() {}

bool TBaseDoorlock::ClosePort()
{
    return false;
}

bool TBaseDoorlock::IssueCard(const std::string&, const std::string&, const std::string&,
                              const std::string&, const std::string&, TDateTime, TDateTime, bool,
                              int64_t&)
{
    return false;
}

bool TBaseDoorlock::ReadCard(int64_t&)
{
    return false;
}

bool TBaseDoorlock::EraseCard()
{
    return false;
}

bool TBaseDoorlock::ReadCardContents(TCardContents& card)
{
    // A device that cannot tell what a card holds still tells its number.
    int64_t cardNo = 0;
    if (!ReadCard(cardNo))
        return false;
    card = TCardContents{};
    card.CardNo = cardNo;
    return true;
}

std::string TBaseDoorlock::LastFailure() const
{
    return "";
}

std::string TBaseDoorlock::NotAnswering() const
{
    return "";
}

bool TBaseDoorlock::FoundNoCard() const
{
    return false;
}
