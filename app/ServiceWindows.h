#pragma once

#include <windows.h>
#include <winsvc.h>

// What the Windows halves of app/ tell each other when lockgate runs as a service.

namespace StopSignals {

/// The service manager's stop or shutdown: a stop, exactly as the folder's event asks for one.
void Request();
/// Run by the service manager: a user's logoff is no reason to stop (it reaches a service too).
void ServeAsService();

} // namespace StopSignals

namespace ServiceStatus {

/// The status handle of the service being started; from here on its state is reported.
void Attach(SERVICE_STATUS_HANDLE handle);
/// The service has ended with `exitCode`: not 0 counts as a failure for the recovery actions.
void Stopped(int exitCode);

} // namespace ServiceStatus
