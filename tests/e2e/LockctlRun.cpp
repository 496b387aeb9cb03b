#include "LockctlRun.h"

#include "support/ServerProcess.h"
#include "support/TempDir.h"

const std::regex BenchLastLine(R"(rps=\d+ p50_us=\d+ p99_us=\d+ max_us=\d+ errors=\d+)");

std::string LockctlRun::LastLine() const
{
    std::string text = Out;
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text.substr(text.rfind('\n') + 1); // npos + 1: the whole text
}

LockctlRun Lockctl(std::vector<std::string> args, uint16_t port, const std::vector<std::string>& env)
{
    TempDir dir;
    if (port != 0)
        args.insert(args.begin(), {"--port", std::to_string(port)});
    ServerProcess process("lockctl", args, dir.Path(), env);
    LockctlRun run;
    run.Status = process.Wait(60000);
    run.Out = process.Stdout();
    run.Err = process.Stderr();
    return run;
}

std::string Describe(const std::vector<std::string>& args, const LockctlRun& run)
{
    std::string text = "lockctl";
    for (const std::string& arg : args)
        text += " " + arg;
    return text + "\nstdout:\n" + run.Out + "stderr:\n" + run.Err;
}
