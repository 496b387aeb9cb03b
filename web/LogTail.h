#pragma once

#include <string>

/// What the log page shows of the run's log: its last 2,000 whole lines, at most 4 MiB of them,
/// read from the end of the file so that a long run's log is never read whole; empty when the file
/// cannot be read.
std::string LogTail(const std::string& fileName);
