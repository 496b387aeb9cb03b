#pragma once

/// SIGINT and SIGTERM, the system's requests to stop. Blocked at the start of the program, before
/// any thread exists, so that every thread inherits the mask: a signal during start-up waits for
/// the clean stop instead of killing the process half way.
namespace StopSignals {

/// Blocks both in the calling thread (and so in every thread it starts afterwards).
void Block();
/// Waits until one of them arrives; returns its number.
int Wait();
/// A descriptor that becomes readable when one of them is pending (read a signalfd_siginfo to take
/// it with Take); -1 when it cannot be made. Closed with CloseDescriptor.
int OpenDescriptor();
/// Takes the signals pending on such a descriptor.
void Take(int descriptor);
void CloseDescriptor(int descriptor);

} // namespace StopSignals
