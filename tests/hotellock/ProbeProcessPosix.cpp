#include "ProbeProcess.h"

#include <sys/wait.h>
#include <unistd.h>

ProbeProcess::ProbeProcess(const std::string& program, const std::vector<std::string>& args)
{
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    process_ = child;
}

ProbeProcess::~ProbeProcess()
{
    wait();
}

int ProbeProcess::wait()
{
    if (process_ < 0)
        return -1;
    int status = 0;
    const pid_t ended = ::waitpid(static_cast<pid_t>(process_), &status, 0);
    process_ = -1;
    return ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
