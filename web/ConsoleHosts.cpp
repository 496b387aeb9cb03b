#include "web/ConsoleHosts.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "net/IpAddress.h"

namespace {

bool Loopback(const TIpAddress& address)
{
    return address == *TIpAddress::Parse("::1") || address.Masked(104) == *TIpAddress::Parse("127.0.0.0");
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

TConsoleHosts::TConsoleHosts(std::vector<std::string> names) : Names_(std::move(names)) {}

bool TConsoleHosts::Serves(const std::string& host, const std::string& local, int port) const
{
    // "name", "name:port", "1.2.3.4:port", "[::1]:port".
    const size_t close = host.starts_with('[') ? host.find(']') : 0;
    if (close == std::string::npos)
        return false;
    const size_t colon = host.find(':', close);
    if (colon != std::string::npos && host.substr(colon + 1) != std::to_string(port))
        return false;
    const std::string name = host.starts_with('[') ? host.substr(1, close - 1) : Lower(host.substr(0, colon));
    if (std::find(Names_.begin(), Names_.end(), name) != Names_.end())
        return true;
    const std::optional<TIpAddress> reached = TIpAddress::Parse(local);
    if (const std::optional<TIpAddress> address = TIpAddress::Parse(name); address && !name.empty())
        return reached && *address == *reached;
    if (name == "localhost")
        return reached && Loopback(*reached);
    return false;
}
