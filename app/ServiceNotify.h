#pragma once

#include <string>

/// Tells the service manager (systemd's NOTIFY_SOCKET; Windows' service control manager) that the
/// listener is bound, so that what is ordered after this service starts only when requests can be
/// served. Does nothing when not run as a service.
void NotifyServiceReady();
/// Tells the service manager that the server is stopping.
void NotifyServiceStopping();
/// A start or stop line (or, with `error`, a start error) for the system's log of services: on
/// Windows its event log. systemd's journal reads the standard output and error already.
void NotifyServiceLog(const std::string& line, bool error);
