#include "tools/lockctl/ClientCommands.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "tools/lockctl/DoorRequest.h"
#include "tools/lockctl/Exchange.h"
#include "tools/lockctl/Outcome.h"
#include "tools/lockctl/ProgramArguments.h"

namespace {

constexpr int DefaultTimeoutSeconds = 30;

const std::vector<TOptionRule> ExchangeOptions = {{"--host"}, {"--port"}, {"--timeout"}, {"--raw", false}};

const std::string ExchangeHelp =
    "  --host H       server address or name (127.0.0.1)\n"
    "  --port P       server port (8886, lockgate's default DoorlockPortNo)\n"
    "  --timeout S    seconds to wait for the connection and for each part of the answer (30)\n"
    "  --raw          write the answer's bytes as they came, 0x00 end mark included\n"
    "\n"
    "Prints the answer's fields (ResultCode, ResultMessage, CardNo). Exit status: 0 ResultCode 200,\n"
    "1 ResultCode 500, 2 no answer (the server closed the connection without answering),\n"
    "3 no connection, 4 an answer that is no complete DoorResponse with ResultCode 200 or 500,\n"
    "64 bad usage.\n";

/// Sends `request`, prints what came back and turns it into the exit status.
int ExchangeAndReport(const TArguments& arguments, const std::string& request)
{
    const TEndpoint endpoint = TargetEndpoint(arguments);
    const TExchangeResult exchange = Exchange(endpoint, request, ExchangeTimeout(arguments, DefaultTimeoutSeconds));
    const TOutcome outcome = JudgeExchange(exchange);
    const bool raw = arguments.Has("--raw");
    if (raw)
        std::cout.write(exchange.Received.data(), static_cast<std::streamsize>(exchange.Received.size()));
    else if (outcome.Response)
        std::cout << outcome.Response->ToText();
    std::cout.flush();

    switch (outcome.Kind) {
    case TOutcomeKind::Succeeded:
        return ExitStatus::Success;
    case TOutcomeKind::Refused:
        return ExitStatus::Failed;
    case TOutcomeKind::NoResponse:
        std::cerr << "lockctl: no answer from " << endpoint.Name << ": " << outcome.Problem << "\n";
        return ExitStatus::NoResponse;
    case TOutcomeKind::ConnectFailed:
        std::cerr << "lockctl: cannot connect to " << endpoint.Name << ": " << outcome.Problem << "\n";
        return ExitStatus::ConnectError;
    case TOutcomeKind::Malformed:
        break;
    }
    std::cerr << "lockctl: unexpected answer from " << endpoint.Name << ": " << outcome.Problem
              << (raw ? "\n" : " (--raw shows its bytes)\n");
    return ExitStatus::BadResponse;
}

int RunRead(const TArguments& arguments)
{
    return ExchangeAndReport(arguments, DoorRequest::Simple("ReadCard"));
}

int RunErase(const TArguments& arguments)
{
    return ExchangeAndReport(arguments, DoorRequest::Simple("EraseCard"));
}

int RunIssue(const TArguments& arguments)
{
    TIssueCardFields fields;
    fields.RoomNo = arguments.Required("--room");
    fields.CheckIn = arguments.Required("--checkin");
    fields.CheckOut = arguments.Required("--checkout");
    fields.BuildingCode = arguments.Text("--building");
    fields.FloorCode = arguments.Text("--floor");
    fields.GuestName = arguments.Text("--guest");
    fields.RegisterId = arguments.Text("--register");
    fields.IsCopy = arguments.Has("--copy");
    std::string request;
    try {
        request = DoorRequest::IssueCard(fields);
    } catch (const std::invalid_argument& e) {
        throw TUsageError(e.what());
    }
    return ExchangeAndReport(arguments, request);
}

std::string ReadRequestFile(const std::string& name)
{
    std::ostringstream text;
    if (name == "-") {
        text << std::cin.rdbuf();
        if (std::cin.bad())
            throw std::runtime_error("cannot read the request from standard input");
        return text.str();
    }
    std::ifstream file(Utf8Path(name), std::ios::binary);
    if (!file || !(text << file.rdbuf()) || file.bad())
        throw std::runtime_error("cannot read the request file '" + name + "'");
    return text.str();
}

int RunSend(const TArguments& arguments)
{
    std::string request;
    try {
        request = ReadRequestFile(arguments.Operands().front());
    } catch (const std::runtime_error& e) {
        std::cerr << "lockctl: " << e.what() << "\n";
        return ExitStatus::NoInput;
    }
    return ExchangeAndReport(arguments, request);
}

} // namespace

std::vector<TCommand> ClientCommands()
{
    return {
        {"read", "read the card lying on the encoder",
         "Usage: lockctl [--host H] [--port P] read [--timeout S] [--raw]\n"
         "\n"
         "Sends a ReadCard request: the answer carries the number of the card on the encoder.\n"
         "\n" + ExchangeHelp,
         ExchangeOptions, nullptr, RunRead},
        {"erase", "erase the card lying on the encoder",
         "Usage: lockctl [--host H] [--port P] erase [--timeout S] [--raw]\n"
         "\n"
         "Sends an EraseCard request.\n"
         "\n" + ExchangeHelp,
         ExchangeOptions, nullptr, RunErase},
        {"issue", "encode a guest card for a room and a stay",
         "Usage: lockctl [--host H] [--port P] issue --room R [--building B] [--floor F]\n"
         "           --checkin \"YYYY-MM-DD hh:mm:ss\" --checkout \"YYYY-MM-DD hh:mm:ss\"\n"
         "           [--copy] [--guest NAME] [--register ID] [--timeout S] [--raw]\n"
         "\n"
         "Sends an IssueCard request. The server joins building, floor and room (no separator) into\n"
         "the full room number; --copy asks for a copy of the room's last new card. Any text is sent\n"
         "as it stands (XML-escaped on the wire).\n"
         "  --room R       room number (required)\n"
         "  --building B   building code (empty)\n"
         "  --floor F      floor code (empty)\n"
         "  --checkin T    start of the stay, local time (required)\n"
         "  --checkout T   end of the stay, local time (required)\n"
         "  --copy         a copy card instead of a new card\n"
         "  --guest NAME   guest name (empty)\n"
         "  --register ID  the PMS's register id (empty)\n" + ExchangeHelp,
         Join(ExchangeOptions, {{"--room"}, {"--building"}, {"--floor"}, {"--checkin"}, {"--checkout"},
                                {"--copy", false}, {"--guest"}, {"--register"}}),
         nullptr, RunIssue},
        {"send", "send a request document from a file or standard input",
         "Usage: lockctl [--host H] [--port P] send FILE|- [--timeout S] [--raw]\n"
         "\n"
         "Sends the bytes of FILE (- reads standard input) as they stand, then the 0x00 end mark.\n"
         "Standard input or a file that cannot be read: exit status 66.\n"
         "\n" + ExchangeHelp,
         ExchangeOptions, "FILE|-", RunSend},
    };
}
