#pragma once

class TBaseDoorlock;

/// Serves the door-lock interface without a window until SIGINT or SIGTERM: the lines the window
/// would show go to standard output. Returns the exit status: 0 after a clean stop, 1 when the
/// port could not be bound (the error goes to standard error).
int RunHeadless(TBaseDoorlock* device);
