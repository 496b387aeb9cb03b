#include "net/PeerAccess.h"

TPeerAccess::TPeerAccess(TPeerList allowed, std::shared_ptr<TLog> log, TRefusalLog::TClock clock)
    : Allowed_(std::move(allowed)), Refusals_(std::move(log), std::move(clock))
{
}

bool TPeerAccess::Admits(const std::optional<TIpAddress>& address)
{
    if (!address) // not a TCP/IP peer: nothing to name in the log
        return false;
    if (Allowed_.Contains(*address))
        return true;
    Refusals_.Note(*address);
    return false;
}
