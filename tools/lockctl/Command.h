#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "tools/lockctl/Arguments.h"
#include "tools/lockctl/Endpoint.h"

/// Exit statuses shared by every command; the client commands use 0 to 4 for the answer.
namespace ExitStatus {
enum : int {
    Success = 0,       ///< ResultCode "200"; for the other commands: done without errors
    Failed = 1,        ///< ResultCode "500"; for the other commands: done, with errors
    NoResponse = 2,    ///< connected, but the server closed (or went silent) without answering
    ConnectError = 3,  ///< no connection: refused, unreachable, unknown host
    BadResponse = 4,   ///< an answer came, but no complete DoorResponse with ResultCode 200 or 500
    Busy = 5,          ///< roomkey: responseCode BY, the encoder stayed busy
    Retry = 6,         ///< roomkey: responseCode RY, no card on the encoder
    NotSignedIn = 7,   ///< roomkey: HTTP 401 or 429, the credentials refused
    HttpRefused = 8,   ///< roomkey: another HTTP status than 201
    Usage = 64,        ///< bad command line
    NoInput = 66,      ///< the request file cannot be read
    Internal = 70,     ///< the system failed us (no memory, no threads)
};
} // namespace ExitStatus

/// One word of the command line: its options, its help and what it does.
struct TCommand {
    const char* Name;
    const char* Summary;
    std::string Help;
    std::vector<TOptionRule> Options;
    /// The one operand the command takes ("FILE|-"), or nullptr for none.
    const char* Operand;
    int (*Run)(const TArguments& arguments);
};

/// The door-lock port lockgate listens on without an Option.ini.
constexpr int DefaultPort = 8886;

/// --host and --port, the options of every command that talks to a server.
extern const std::vector<TOptionRule> TargetOptions;

/// The server named by --host (127.0.0.1) and --port (8886).
TEndpoint TargetEndpoint(const TArguments& arguments);

/// --timeout in seconds (`fallback` when absent), for each wait of an exchange.
std::chrono::milliseconds ExchangeTimeout(const TArguments& arguments, int fallbackSeconds);

/// `first` followed by `more`.
std::vector<TOptionRule> Join(std::vector<TOptionRule> first, const std::vector<TOptionRule>& more);
