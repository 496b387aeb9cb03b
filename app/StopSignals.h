#pragma once

#include <string>

/// The system's requests to stop: SIGINT and SIGTERM on Linux; on Windows the console's Ctrl+C,
/// Ctrl+Break, close, logoff and shutdown, the service manager's stop, and `lockgate --stop` through
/// an event named after the data folder. Taken from the start of the program, before any thread
/// exists, so that a request during start-up waits for the clean stop instead of killing the
/// process half way.
namespace StopSignals {

/// Starts taking them (on Linux: blocks the signals in the calling thread, and so in every thread
/// it starts afterwards).
void Block();
/// Takes also the requests addressed to the lockgate serving `dataDir` (on Linux the signals reach
/// the process itself: nothing to do). Returns why it cannot serve that folder (another lockgate
/// does), empty when it can.
std::string Claim(const std::string& dataDir);
/// Waits until a request to stop arrives.
void Wait();

/// Linux only (the window): a descriptor that becomes readable when a signal is pending (read a
/// signalfd_siginfo to take it with Take); -1 when it cannot be made. Closed with CloseDescriptor.
int OpenDescriptor();
/// Takes the signals pending on such a descriptor.
void Take(int descriptor);
void CloseDescriptor(int descriptor);

} // namespace StopSignals
