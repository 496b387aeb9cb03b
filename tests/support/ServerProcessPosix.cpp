#include "support/ServerProcess.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdexcept>
#include <string_view>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/ServerProcessParts.h"

extern char** environ;

namespace {

int Status(int raw)
{
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

} // namespace

bool LoopbackAccepts(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

bool Bindable(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

ServerProcess::ServerProcess(const std::string& program, const std::vector<std::string>& args,
                             const std::string& outputDir, const std::vector<std::string>& env, unsigned openFiles)
    : OutFile_(outputDir + program + ".stdout"), ErrFile_(outputDir + program + ".stderr")
{
    const std::string path = std::string(LOCKGATE_BIN_DIR) + "/" + program;
    std::vector<std::string> argStrings{path};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    // A variable of ours that `env` sets again would win, being found first.
    const auto overridden = [&env](std::string_view inherited) {
        const std::string_view name = inherited.substr(0, inherited.find('=') + 1);
        return std::any_of(env.begin(), env.end(), [name](const std::string& e) { return e.starts_with(name); });
    };
    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e)
        if (!overridden(*e))
            envStrings.emplace_back(*e);
    envStrings.insert(envStrings.end(), env.begin(), env.end());
    std::vector<char*> argv, envp;
    for (auto& a : argStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    Pid_ = ::fork();
    if (Pid_ < 0)
        throw std::runtime_error("cannot fork");
    if (Pid_ == 0) {
        const int out = ::open(OutFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(ErrFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        const rlimit limit{openFiles, openFiles};
        if (openFiles > 0)
            ::setrlimit(RLIMIT_NOFILE, &limit);
        ::execve(path.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
}

ServerProcess::~ServerProcess()
{
    if (Pid_ > 0)
        Kill();
}

bool ServerProcess::WaitUntilListening(uint16_t port, int timeoutMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (Pid_ <= 0 || ::waitpid(Pid_, nullptr, WNOHANG) == Pid_)
            return false;
        if (LoopbackAccepts(port))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

int ServerProcess::Stop(int signal)
{
    if (Pid_ <= 0)
        return -1;
    ::kill(Pid_, signal);
    int raw = 0;
    ::waitpid(Pid_, &raw, 0);
    Pid_ = -1;
    return Status(raw);
}

int ServerProcess::Kill()
{
    return Stop(SIGKILL);
}

int ServerProcess::Wait(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
        int raw = 0;
        if (::waitpid(Pid_, &raw, WNOHANG) == Pid_) {
            Pid_ = -1;
            return Status(raw);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

std::string ServerProcess::Stdout() const
{
    return ReadWholeFile(OutFile_);
}

std::string ServerProcess::Stderr() const
{
    return ReadWholeFile(ErrFile_);
}
