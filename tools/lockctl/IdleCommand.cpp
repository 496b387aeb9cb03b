#include "tools/lockctl/IdleCommand.h"

#include <cstdio>
#include <optional>

#include "base/Process.h"
#include "tools/lockctl/IdleConnections.h"

namespace {

constexpr int DefaultTimeoutSeconds = 60;
// Descriptors the program needs besides the connections (standard streams, poller, resolver).
constexpr size_t SpareDescriptors = 16;

int RunIdle(const TArguments& arguments)
{
    const auto wanted = static_cast<size_t>(arguments.Number("--connections", 1, 1, 1'000'000));
    const auto holdFor = std::chrono::seconds(arguments.Number("--seconds", 10, 0, 7 * 24 * 60 * 60));
    const auto openFor = ExchangeTimeout(arguments, DefaultTimeoutSeconds);
    const TEndpoint endpoint = TargetEndpoint(arguments);

    Process::RaiseOpenFileLimit();
    if (const std::optional<size_t> limit = Process::OpenFileLimit(); limit && wanted + SpareDescriptors > *limit)
        std::printf("the open-file limit of %zu allows about %zu connections\n", *limit,
                    *limit > SpareDescriptors ? *limit - SpareDescriptors : 0);

    using Clock = TIdleConnections::Clock;
    TIdleConnections connections(endpoint);
    const Clock::time_point started = Clock::now();
    const size_t opened = connections.Open(wanted, started + openFor);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    if (opened == 0) {
        std::fprintf(stderr, "lockctl: cannot connect to %s: %s\n", endpoint.Name.c_str(),
                     connections.LastError().c_str());
        return ExitStatus::ConnectError;
    }
    std::printf("holding %zu connections to %s (opened in %.2f s)\n", opened, endpoint.Name.c_str(), seconds);
    if (opened < wanted)
        std::printf("%zu of %zu connections could not be opened: %s\n", wanted - opened, wanted,
                    connections.LastError().c_str());
    std::fflush(stdout);

    connections.Hold(Clock::now() + holdFor);
    std::printf("closing %zu connections after %lld s; the server closed %zu\n", connections.Count(),
                static_cast<long long>(holdFor.count()), connections.Dropped());
    return opened == wanted && connections.Dropped() == 0 ? ExitStatus::Success : ExitStatus::Failed;
}

} // namespace

TCommand IdleCommand()
{
    return {"idle", "hold many connections open without sending a byte",
            "Usage: lockctl [--host H] [--port P] idle --connections K [--seconds S] [--timeout S]\n"
            "\n"
            "Opens K connections, sends nothing on them, prints how many it holds, keeps them for S\n"
            "seconds and closes them. Raises its open-file limit to the hard limit first. Connects run\n"
            "a few hundred at a time and are retried, so a server with a small listen backlog is not\n"
            "held up by dropped handshakes.\n"
            "  --connections K   connections to hold (1)\n"
            "  --seconds S       how long to hold them (10)\n"
            "  --timeout S       give up opening after S seconds (60)\n"
            "  --host H, --port P   the server (127.0.0.1, 8886)\n"
            "\n"
            "Exit status: 0 all K held for S seconds, 1 fewer opened or some closed by the server,\n"
            "3 no connection at all, 64 bad usage.\n",
            Join(TargetOptions, {{"--connections"}, {"--seconds"}, {"--timeout"}}), nullptr, RunIdle};
}
