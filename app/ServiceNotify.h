#pragma once

/// Tells the service manager (systemd's NOTIFY_SOCKET) that the listener is bound, so that units
/// ordered after this one start only when requests can be served. Does nothing when not run as a
/// notify service.
void NotifyServiceReady();
/// Tells the service manager that the server is stopping.
void NotifyServiceStopping();
