#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

/// A program from the build folder run as a child process, its standard output and error kept
/// in files of `outputDir`.
class ServerProcess {
public:
    /// Starts build/bin/<program> with `args`; `env` entries ("NAME=value") are added to ours,
    /// replacing ours of the same name. `openFiles` (0: ours) is its open-file limit, soft and hard.
    ServerProcess(const std::string& program, const std::vector<std::string>& args,
                  const std::string& outputDir, const std::vector<std::string>& env = {},
                  unsigned openFiles = 0);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    /// True once 127.0.0.1:port accepts a connection (false if the process ended or time ran out).
    bool WaitUntilListening(uint16_t port, int timeoutMs = 10000) const;
    /// Sends `signal` and waits; returns the exit status, or 128 + signal when killed.
    int Stop(int signal);
    /// Waits for the process to end by itself; returns its status as Stop() does, -1 on time-out.
    int Wait(int timeoutMs = 10000);

    pid_t Pid() const { return Pid_; }
    std::string Stdout() const;
    std::string Stderr() const;

private:
    int Status(int raw) const;
    pid_t Pid_ = -1;
    std::string OutFile_;
    std::string ErrFile_;
};

/// A TCP port on 127.0.0.1 that was free a moment ago.
uint16_t FreeLoopbackPort();
