#pragma once

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

/// How a lockctl run ended: its exit status and what it wrote.
struct LockctlRun {
    int Status = -1;
    std::string Out;
    std::string Err;

    std::string LastLine() const;
};

/// Runs lockctl to its end against `port` (none for 0), `env` ("NAME=value") added to ours.
LockctlRun Lockctl(std::vector<std::string> args, uint16_t port, const std::vector<std::string>& env = {});

/// The command line and what the run wrote, for a failure's message.
std::string Describe(const std::vector<std::string>& args, const LockctlRun& run);

/// The machine-readable last line of `lockctl bench`.
extern const std::regex BenchLastLine;
