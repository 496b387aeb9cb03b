#pragma once

#include <string>
#include <vector>

/// The encoder probe (or another program) run as a child process with this process's environment
/// as it is when started.
class ProbeProcess {
public:
    ProbeProcess(const std::string& program, const std::vector<std::string>& args);
    ~ProbeProcess();
    ProbeProcess(const ProbeProcess&) = delete;
    ProbeProcess& operator=(const ProbeProcess&) = delete;

    /// Waits for it to end; its exit code, -1 when it could not start or did not exit by itself.
    int wait();

private:
    /// The process's id (POSIX) or handle (Windows); -1 once waited for or when none started.
    long long process_ = -1;
};
