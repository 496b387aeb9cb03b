#pragma once

#include <string>
#include <vector>

/// The host names the console answers to: the address a browser reached it on (with its port),
/// `localhost` when that address is loopback, and [Web] Names. Any other Host is a page elsewhere
/// whose name was pointed at this machine (DNS rebinding), and gets nothing.
class TConsoleHosts {
public:
    /// `names` in lower case.
    explicit TConsoleHosts(std::vector<std::string> names);

    /// Whether `host` (a Host header: name or address, and a port) names this console, reached
    /// on local address `local` and port `port`.
    bool Serves(const std::string& host, const std::string& local, int port) const;

private:
    const std::vector<std::string> Names_;
};
