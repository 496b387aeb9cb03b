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
    /// replacing ours of the same name. `openFiles` (0: ours) is its open-file limit, soft and hard
    /// (POSIX only).
    ServerProcess(const std::string& program, const std::vector<std::string>& args, const std::string& outputDir,
                  const std::vector<std::string>& env = {}, unsigned openFiles = 0);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    /// True once 127.0.0.1:port accepts a connection (false if the process ended or time ran out).
    bool WaitUntilListening(uint16_t port, int timeoutMs = 10000) const;
    /// Asks it to stop and waits; returns the exit status, or 128 + signal when killed. On POSIX
    /// it sends `signal`; on Windows SIGINT and SIGTERM both mean `lockgate --stop` on its folder
    /// (its --dir), as scripts stop it, and it is killed only if it has not ended within a bound;
    /// another program there is killed at once.
    int Stop(int signal);
    /// Ends it at once; returns the status as Stop() does (128 + 9, as SIGKILL gives).
    int Kill();
    /// Waits for the process to end by itself; returns its status as Stop() does, -1 on time-out.
    int Wait(int timeoutMs = 10000);

    pid_t Pid() const { return Pid_; }
    std::string Stdout() const;
    std::string Stderr() const;

private:
    pid_t Pid_ = -1;
#ifdef _WIN32
    /// The process's handle, and what `lockgate --stop` needs to reach it.
    void* Process_ = nullptr;
    std::vector<std::string> StopArgs_;
    std::vector<std::string> Env_;
    std::string OutputDir_;
#endif
    std::string OutFile_;
    std::string ErrFile_;
};

/// A TCP port on 127.0.0.1 that was free a moment ago.
uint16_t FreeLoopbackPort();
