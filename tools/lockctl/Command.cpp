#include "tools/lockctl/Command.h"

const std::vector<TOptionRule> TargetOptions = {{"--host"}, {"--port"}};

TEndpoint TargetEndpoint(const TArguments& arguments)
{
    const auto port = static_cast<uint16_t>(arguments.Number("--port", DefaultPort, 1, 65535));
    return ResolveEndpoint(arguments.Text("--host", "127.0.0.1"), port);
}

std::chrono::milliseconds ExchangeTimeout(const TArguments& arguments, int fallbackSeconds)
{
    return std::chrono::seconds(arguments.Number("--timeout", fallbackSeconds, 1, 3600));
}

std::vector<TOptionRule> Join(std::vector<TOptionRule> first, const std::vector<TOptionRule>& more)
{
    first.insert(first.end(), more.begin(), more.end());
    return first;
}
