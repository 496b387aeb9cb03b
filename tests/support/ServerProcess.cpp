#include "support/ServerProcess.h"

#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <sstream>

#include "support/ServerProcessParts.h"

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

uint16_t FreeLoopbackPort()
{
    // Below the kernel's ephemeral range (from 32768): a port taken from that range can be handed
    // to a test's outgoing connection before the server binds it, which fails a test now and then.
    // Never the same one twice in a process, as a test may ask for two before binding either.
    static std::mutex mutex;
    static std::mt19937 random(std::random_device{}());
    static std::set<uint16_t> given;
    std::uniform_int_distribution<int> pick(20000, 32000);
    const std::lock_guard lock(mutex);
    for (;;)
        if (const auto port = static_cast<uint16_t>(pick(random)); !given.contains(port) && Bindable(port)) {
            given.insert(port);
            return port;
        }
}
