#include "tools/lockctl/FiasCommand.h"

#include <iostream>
#include <stdexcept>

#include "base/CodePage.h"
#include "net/ListeningSocket.h"
#include "net/Poller.h"
#include "net/TcpConnect.h"
#include "tools/lockctl/FiasSession.h"

namespace {

constexpr int DefaultTimeoutSeconds = 30;

/// Each option and the field it fills.
const std::pair<const char*, const char*> FieldOptions[] = {
    {"--coder", "KC"},   {"--room", "RN"},     {"--register", "WS"},       {"--guest", "GN"},
    {"--arrival", "GA"}, {"--departure", "GD"}, {"--departure-time", "DT"}, {"--keys", "K#"},
    {"--guest-number", "G#"},
};

TFiasRecord Request(const TArguments& arguments)
{
    const std::string type = arguments.Operands().front();
    if (type != "KR" && type != "KD" && type != "KZ")
        throw TUsageError("'fias' sends KR, KD or KZ, not '" + type + "'");
    TFiasRecord request{type, {}};
    for (const auto& [option, field] : FieldOptions)
        if (arguments.Has(option))
            request.Add(field, arguments.Text(option));
    if (arguments.Has("--copy"))
        request.Add("KT", "D");
    return request;
}

} // namespace

TSocket FiasConnection(const TArguments& arguments, std::chrono::milliseconds timeout)
{
    const auto port = static_cast<uint16_t>(arguments.Number("--port", 0, 1, 65535));
    if (port == 0)
        throw TUsageError("'fias' needs --port, the [Fias] Port of lockgate");
    const bool listen = arguments.Has("--listen");
    const std::string host = arguments.Text("--host", listen ? "0.0.0.0" : "127.0.0.1");
    if (!listen) {
        std::string why;
        TSocket socket = ConnectWithin(host, port, timeout, why);
        if (!socket.Valid())
            throw TEndpointError("cannot connect to " + EndpointName(host, port) + ": " + why);
        std::cerr << "lockctl: connected to " << EndpointName(host, port) << "\n";
        return socket;
    }
    const TEndpoint endpoint = ResolveEndpoint(host, port);
    TSocket listener;
    try {
        listener = BindListeningSocket(port, endpoint.Address.ToString());
    } catch (const std::runtime_error& e) {
        throw TEndpointError("cannot listen on " + endpoint.Name + ": " + e.what());
    }
    std::cerr << "lockctl: waiting on " << endpoint.Name << " for lockgate to connect\n";
    if (WaitFor(listener.Handle(), TPollFor::Reading, static_cast<int>(timeout.count())) != TWaitEnd::Ready)
        throw TEndpointError("lockgate did not connect to " + endpoint.Name + " within "
                             + std::to_string(timeout.count() / 1000) + " s");
    TAccepted accepted = Accept(listener.Handle());
    if (accepted.State != TAccepted::TState::Taken)
        throw TEndpointError("cannot accept the connection on " + endpoint.Name);
    std::cerr << "lockctl: lockgate connected\n";
    return std::move(accepted.Socket);
}

namespace {

int RunFias(const TArguments& arguments)
{
    const TFiasRecord request = Request(arguments);
    const std::string codePage = arguments.Text("--codepage", "UTF-8");
    if (!CodePage::Known(codePage))
        throw TUsageError("unknown code page '" + codePage + "'");
    const std::chrono::milliseconds timeout = ExchangeTimeout(arguments, DefaultTimeoutSeconds);
    const TSocket socket = FiasConnection(arguments, timeout);

    const TFiasSessionResult result = RunFiasSession(socket.Handle(), request, codePage, timeout, std::cerr);
    if (!result.Answer) {
        std::cerr << "lockctl: no answer: " << result.Problem << "\n";
        return ExitStatus::NoResponse;
    }
    for (const auto& [id, value] : result.Answer->Fields)
        std::cout << id << ": " << value << "\n";
    std::cout.flush();
    const std::optional<std::string> status = result.Answer->Field("AS");
    if (status == "OK")
        return ExitStatus::Success;
    if (status)
        return ExitStatus::Failed;
    std::cerr << "lockctl: the KA has no AS field\n";
    return ExitStatus::BadResponse;
}

} // namespace

TCommand FiasCommand()
{
    return {"fias", "play the PMS on the FIAS key link: one KR, KD or KZ",
            "Usage: lockctl fias KR|KD|KZ --port P [--host H] [--listen] [--codepage CP]\n"
            "           [--room RN] [--departure yymmdd] [--departure-time hh:mm] [--arrival yymmdd]\n"
            "           [--keys N] [--copy] [--coder KC] [--register WS] [--guest GN]\n"
            "           [--guest-number G#] [--timeout S]\n"
            "\n"
            "Plays the PMS on lockgate's FIAS key link ([Fias] in Option.ini): connects to lockgate\n"
            "(Mode=server), or with --listen waits for lockgate to connect (Mode=client); asks for the\n"
            "link's description (LS, answered LD, LR..., LA), sends one key request, prints the fields\n"
            "of its KA, one per line, and ends the link (LE). The records sent and received go to\n"
            "standard error.\n"
            "  KR             make keys for a room; KD erases, KZ reads the card on the encoder\n"
            "  --port P       lockgate's [Fias] Port (required)\n"
            "  --host H       lockgate's address (127.0.0.1); with --listen, where to listen (0.0.0.0)\n"
            "  --listen       wait for lockgate to connect instead of connecting\n"
            "  --codepage CP  the link's text encoding, as lockgate's [Fias] CodePage (UTF-8)\n"
            "  --room RN      room (RN)\n"
            "  --departure D  check-out day, yymmdd (GD; a KR needs it)\n"
            "  --departure-time T  check-out time, hh:mm (DT; lockgate's CheckOutTime without it)\n"
            "  --arrival D    check-in day, yymmdd (GA; today without it)\n"
            "  --keys N       how many keys, 1 to 9 (K#)\n"
            "  --copy         copy keys of the room's stay (KTD)\n"
            "  --coder KC     the encoder to use (KC)\n"
            "  --register WS  the PMS's register id (WS)\n"
            "  --guest GN     guest name (GN)\n"
            "  --guest-number G#  the PMS's guest number (G#)\n"
            "  --timeout S    seconds to wait for the connection and for each answer (30)\n"
            "\n"
            "Exit status: 0 AS OK, 1 another AS (UR: lockgate could not do it; CT says why), 2 no\n"
            "answer (the link closed or went silent), 3 no connection, 4 a KA without AS, 64 bad usage.\n",
            Join(TargetOptions, {{"--listen", false}, {"--codepage"}, {"--room"}, {"--departure"},
                                 {"--departure-time"}, {"--arrival"}, {"--keys"}, {"--copy", false}, {"--coder"},
                                 {"--register"}, {"--guest"}, {"--guest-number"}, {"--timeout"}}),
            "KR|KD|KZ", RunFias};
}
