#include "app/ServiceNotify.h"

#include <systemd/sd-daemon.h>

// sd_notify is a no-op without NOTIFY_SOCKET; a failure to reach the manager changes nothing for
// the server, and systemd itself then reports the missing readiness.
void NotifyServiceReady()
{
    sd_notify(0, "READY=1");
}

void NotifyServiceStopping()
{
    sd_notify(0, "STOPPING=1");
}

void NotifyServiceLog(const std::string&, bool) {}
