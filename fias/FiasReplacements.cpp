#include "fias/FiasReplacements.h"

bool TFiasReplacements::Holds(TTime linkedAt) const
{
    const TTime now = Now();
    return GoingOn(now) && now - linkedAt < Hold;
}

bool TFiasReplacements::Replaced()
{
    const TTime now = Now();
    if (GoingOn(now)) {
        ++Counted_;
        return false;
    }
    Told_ = now;
    return true;
}

size_t TFiasReplacements::Due()
{
    const TTime now = Now();
    if (Counted_ == 0 || (Told_ && now - *Told_ < Quiet))
        return 0;
    return TakeAll();
}

size_t TFiasReplacements::TakeAll()
{
    if (Counted_ > 0)
        Told_ = Now();
    const size_t counted = Counted_;
    Counted_ = 0;
    return counted;
}
