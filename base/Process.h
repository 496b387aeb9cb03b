#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <thread>

/// What the program asks of the system about its own process.
namespace Process {

/// Starts a thread that takes none of the signals meant for the process: a stop must reach the
/// thread that waits for it, and with the default action one landing on another thread ends the
/// process at once. The signals of a fault still reach the thread that caused them.
std::thread StartThreadWithoutStopSignals(std::function<void()> body);

/// Raises the number of files the process may have open to the most the system allows it.
void RaiseOpenFileLimit();

/// The number of files the process may have open; none when there is no limit or it is unknown.
std::optional<size_t> OpenFileLimit();

/// The running program's file; none when the system does not tell.
std::optional<std::string> ExecutablePath();

} // namespace Process
