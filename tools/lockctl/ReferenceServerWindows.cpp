// The reference server is the Linux benchmark's yardstick (bench/): it measures what the machine's
// kernel allows, with a listening socket per thread on one port, which Windows cannot share.
#include "tools/lockctl/ReferenceServer.h"

namespace {

int RunReferenceServer(const TArguments&)
{
    throw TUsageError("'reference-server' runs on Linux only: it is the yardstick of the Linux benchmark");
}

} // namespace

TCommand ReferenceServerCommand()
{
    return {"reference-server", "(Linux only) a server that answers at once, to measure the limit",
            "Usage: lockctl reference-server ...\n"
            "\n"
            "Runs on Linux only: the yardstick of the Linux benchmark (bench/), a server of the wire\n"
            "protocol that does no work, one thread per core with a listening socket each on one port.\n"
            "Exit status here: 64.\n",
            Join(TargetOptions, {{"--threads"}, {"--log-dir"}, {"--state-file"}}), nullptr, RunReferenceServer};
}
