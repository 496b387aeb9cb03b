#include "app/CommandLine.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace {

const std::pair<const char*, TServiceCommand> ServiceOptions[] = {
    {"--service", TServiceCommand::Service},
    {"--stop", TServiceCommand::Stop},
    {"--install-service", TServiceCommand::Install},
    {"--uninstall-service", TServiceCommand::Uninstall},
};

const char* OptionOf(TServiceCommand command)
{
    return std::find_if(std::begin(ServiceOptions), std::end(ServiceOptions),
                        [command](const auto& option) { return option.second == command; })
        ->first;
}

/// A service manager's command goes with the folder, and a command that starts the server with
/// its kind, but with nothing else.
void CheckServiceCommand(const TCommandLine& result, bool twoCommands)
{
    if (result.Service == TServiceCommand::None)
        return;
    const bool serves = result.Service == TServiceCommand::Service || result.Service == TServiceCommand::Install;
    if (twoCommands || result.Headless || result.CreateDb || result.Help || result.Version || result.HashSecret
        || (result.KindGiven && !serves))
        throw std::invalid_argument(std::string("option ") + OptionOf(result.Service) + " goes only with --dir"
                                    + (serves ? " and --kind" : ""));
}

const char* const ServiceUsage =
    "\n"
    "  --stop               ask the lockgate serving DIR (or the program's folder) to stop, as Ctrl+C\n"
    "                       does; exits 0 once it has stopped, 1 when none serves that folder\n"
    "  --install-service    register the service lockgate (automatic start, restarted after a\n"
    "                       failure, account LocalService) that serves DIR, and its event-log source,\n"
    "                       and start it; DIR gets the defaults beside the program when it has none\n"
    "  --uninstall-service  stop the service lockgate and remove it and its event-log source\n"
    "  --service            run under the service control manager (the service's own command line)\n"
    "The start and stop lines and the start errors also go to the event log (source lockgate).\n";

} // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& args, bool withService)
{
    TCommandLine result;
    bool twoCommands = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const auto service = std::find_if(std::begin(ServiceOptions), std::end(ServiceOptions),
                                          [&arg](const auto& option) { return arg == option.first; });
        if (withService && service != std::end(ServiceOptions)) {
            twoCommands = twoCommands || result.Service != TServiceCommand::None;
            result.Service = service->second;
        } else if (arg == "--headless")
            result.Headless = true;
        else if (arg == "--create-db")
            result.CreateDb = true;
        else if (arg == "--help" || arg == "-h")
            result.Help = true;
        else if (arg == "--version")
            result.Version = true;
        else if (arg == "--hash-secret")
            result.HashSecret = true;
        else if (arg == "--dir") {
            if (i + 1 == args.size() || args[i + 1].empty())
                throw std::invalid_argument("option --dir needs a folder");
            result.Dir = args[++i];
        } else if (arg.rfind("--dir=", 0) == 0 && arg.size() > 6)
            result.Dir = arg.substr(6);
        else if (arg == "--kind") {
            if (i + 1 == args.size())
                throw std::invalid_argument("option --kind needs door, police or member");
            result.Kind = KindNamed(args[++i]);
            result.KindGiven = true;
        } else if (arg.rfind("--kind=", 0) == 0) {
            result.Kind = KindNamed(arg.substr(7));
            result.KindGiven = true;
        } else
            throw std::invalid_argument("unknown argument '" + arg + "'");
    }
    CheckServiceCommand(result, twoCommands);
    return result;
}

std::string UsageText(bool withWindow, bool withService)
{
    std::string text = "Usage: lockgate [--headless] [--dir DIR] [--kind door|police|member]\n"
                       "       lockgate --create-db [--dir DIR]\n"
                       "       lockgate --hash-secret < secret\n";
    if (withService)
        text += "       lockgate --stop [--dir DIR]\n"
                "       lockgate --install-service [--dir DIR] [--kind KIND] | --uninstall-service\n";
    text += "\n"
            "Interface server between a hotel PMS and the card encoder. Listens on the port of its\n"
            "interface kind (for the door lock DoorlockPortNo in Option.ini, 8886 by default) for\n"
            "one XML request per connection.\n";
    if (!withWindow)
        text += "This build has no window: it always runs headless.\n";
    return text
           + "\n"
             "  --headless   run without a window; the start and stop lines go to standard output,\n"
           + (withService ? "               Ctrl+C or lockgate --stop stops the server\n"
                          : "               SIGINT or SIGTERM stops the server\n")
           + "  --dir DIR    keep Option.ini, the log, Client.db and Db/EncodeMsg.ini in DIR instead\n"
             "               of the program's folder\n"
             "  --kind KIND  the interface to serve: door (1, the default), police (2: guest reports on\n"
             "               PolicePortNo, 8885) or member (3: member cards on MemberPortNo, 8883); the\n"
             "               police and member-card devices are simulated, their state in the file named\n"
             "               by POLICE_SIM_FILE or MEMBERCARD_SIM_FILE, else Db/PoliceSim.ini or\n"
             "               Db/MemberSim.ini beside the program\n"
             "  --create-db  create an empty Client.db with both tables and exit (on the server of\n"
             "               [Database] Connect in Option.ini when it is set); an existing file\n"
             "               or existing tables are never touched\n"
             "  --hash-secret  read a secret (one line) from standard input and print its Argon2id hash,\n"
             "               the value of [RoomKeys] Secret in Option.ini\n"
             "  --help       show this text and exit\n"
             "  --version    show the version and exit\n"
           + (withService ? ServiceUsage : "");
}
