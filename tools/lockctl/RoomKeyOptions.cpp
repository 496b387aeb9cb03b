#include "tools/lockctl/RoomKeyOptions.h"

#include <cmath>
#include <cstdlib>
#include <iostream>

#include "base/Clock.h"
#include "base/DateTime.h"
#include "tools/lockctl/Endpoint.h"

const std::vector<TOptionRule> RoomKeyTargetOptions = {
    {"--url"},          {"--host"},    {"--port"},    {"--https", false},
    {"--cacert"},       {"--hotel"},   {"--user"},    {"--secret-stdin", false},
    {"--oauth", false}, {"--app-key"}, {"--timeout"},
};

const char* const RoomKeyTargetHelp =
    "  --url URL      the API's base URL, https://HOST:PORT, with the path a proxy puts in front\n"
    "                 if any (https://keys.hotel.example/lockgate); or instead:\n"
    "  --host H, --port P, --https   lockgate's address (127.0.0.1), its [RoomKeys] Port, and\n"
    "                 HTTPS (needed for any address but loopback)\n"
    "  --cacert FILE  trust the certificates in FILE (PEM) instead of the system's\n"
    "  --hotel ID     the hotel id of the path, as lockgate's [RoomKeys] HotelId (required)\n"
    "  --user U       sign in as U, lockgate's [RoomKeys] User, with the secret from the\n"
    "                 environment variable LOCKCTL_SECRET, or with --secret-stdin from the first\n"
    "                 line of standard input; without --user no credentials are sent\n"
    "  --oauth        fetch a token from POST /oauth/token first (client credentials), then send\n"
    "                 it as Bearer; without it, HTTP Basic on each request\n"
    "  --app-key K    the x-app-key header (required)\n"
    "  --timeout S    seconds to wait for the connection and for each answer (30)\n";

const std::vector<TOptionRule> RoomKeyFieldOptions = {
    {"--room"}, {"--start"}, {"--end"}, {"--keys"}, {"--encoder"}, {"--terminal"},
};

const char* const RoomKeyFieldHelp =
    "  --room R       roomId (new and duplicate need it)\n"
    "  --start T      keyValidityStart, ISO 8601: 2027-01-03T14:00:00, with +08:00 or Z for\n"
    "                 another zone's time (lockgate takes now without it)\n"
    "  --end T        keyValidityEnd, the same way (new and duplicate need it)\n"
    "  --keys N       noOfKeys, 1 to 9 (1)\n"
    "  --encoder ID   encoderId: the encoder, and so the desk, to use (1)\n"
    "  --terminal T   encoderTerminal, the PMS workstation; lockgate records it as RegisterId\n"
    "                 (lockctl)\n";

namespace {

bool IsLoopbackName(const std::string& host)
{
    return host == "localhost" || host == "::1" || host == "[::1]" || host.rfind("127.", 0) == 0;
}

/// The host of an "http(s)://host[:port]" origin.
std::string HostOf(const std::string& origin)
{
    std::string host = origin.substr(origin.find("://") + 3);
    if (!host.empty() && host.front() == '[')
        return host.substr(0, host.find(']') + 1);
    return host.substr(0, host.find(':'));
}

void ReadOrigin(const TArguments& arguments, TRoomKeyTarget& target)
{
    if (arguments.Has("--url")) {
        if (arguments.Has("--host") || arguments.Has("--port") || arguments.Has("--https"))
            throw TUsageError("give either --url or --host/--port/--https, not both");
        const std::string url = arguments.Text("--url");
        const size_t scheme = url.find("://");
        const std::string name = scheme == std::string::npos ? "" : url.substr(0, scheme);
        if (name != "https" && name != "http")
            throw TUsageError("--url must start with https:// or http://, not '" + url + "'");
        const size_t path = url.find('/', scheme + 3);
        target.Origin = url.substr(0, path);
        if (path != std::string::npos)
            target.PathPrefix = url.substr(path);
        while (!target.PathPrefix.empty() && target.PathPrefix.back() == '/')
            target.PathPrefix.pop_back();
        if (target.Origin.size() == scheme + 3)
            throw TUsageError("--url names no host: '" + url + "'");
        return;
    }
    if (!arguments.Has("--port"))
        throw TUsageError("'roomkey' needs --url, or --port (lockgate's [RoomKeys] Port)");
    const auto port = static_cast<uint16_t>(arguments.Number("--port", 0, 1, 65535));
    target.Origin = std::string(arguments.Has("--https") ? "https://" : "http://")
                    + EndpointName(arguments.Text("--host", "127.0.0.1"), port);
}

std::string ReadSecret(const TArguments& arguments)
{
    if (arguments.Has("--secret-stdin")) {
        std::string line;
        if (!std::getline(std::cin, line))
            throw TUsageError("--secret-stdin: standard input has no line");
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return line;
    }
    const char* secret = std::getenv(SecretVariable);
    if (secret == nullptr)
        throw TUsageError(std::string("--user needs its secret: set ") + SecretVariable + " or give --secret-stdin");
    return secret;
}

/// Now as local time, ISO 8601 without a zone: "2027-01-03T14:05:09".
std::string LocalNow()
{
    std::string now = FormatDateTime(std::floor(Clock::SystemNow()));
    now[10] = 'T';
    return now;
}

} // namespace

TRoomKeyTarget RoomKeyTargetOf(const TArguments& arguments, int defaultTimeoutSeconds)
{
    TRoomKeyTarget target;
    ReadOrigin(arguments, target);
    target.CaFile = arguments.Text("--cacert");
    target.HotelId = arguments.Required("--hotel");
    target.AppKey = arguments.Required("--app-key");
    target.OAuth = arguments.Has("--oauth");
    target.User = arguments.Text("--user");
    if (target.OAuth && target.User.empty())
        throw TUsageError("--oauth needs --user, the client id");
    if (!target.User.empty()) {
        if (target.Origin.rfind("http://", 0) == 0 && !IsLoopbackName(HostOf(target.Origin)))
            throw TUsageError("the secret would cross the network unencrypted: use https:// (or --https)");
        target.Secret = ReadSecret(arguments);
    }
    target.Timeout = std::chrono::seconds(arguments.Number("--timeout", defaultTimeoutSeconds, 1, 3600));
    return target;
}

std::string RoomKeyBody(const std::string& keyType, const TArguments& arguments)
{
    nlohmann::ordered_json body = {
        {"keyType", keyType},
        {"encoderTerminal", arguments.Text("--terminal", "lockctl")},
        {"encoderId", arguments.Text("--encoder", "1")},
        {"roomKeyType", "HardKey"},
        {"keyUserType", "Guest"},
        {"keyRequestTime", LocalNow()},
    };
    if (arguments.Has("--room"))
        body["roomId"] = arguments.Text("--room");
    if (arguments.Has("--start"))
        body["keyValidityStart"] = arguments.Text("--start");
    if (arguments.Has("--end"))
        body["keyValidityEnd"] = arguments.Text("--end");
    if (arguments.Has("--keys"))
        body["noOfKeys"] = arguments.Number("--keys", 1, 1, 9);
    return body.dump();
}
