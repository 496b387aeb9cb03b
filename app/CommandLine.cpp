#include "app/CommandLine.h"

#include <stdexcept>

TCommandLine ParseCommandLine(const std::vector<std::string>& args)
{
    TCommandLine result;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--headless")
            result.Headless = true;
        else if (arg == "--create-db")
            result.CreateDb = true;
        else if (arg == "--help" || arg == "-h")
            result.Help = true;
        else if (arg == "--version")
            result.Version = true;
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
        } else if (arg.rfind("--kind=", 0) == 0)
            result.Kind = KindNamed(arg.substr(7));
        else
            throw std::invalid_argument("unknown argument '" + arg + "'");
    }
    return result;
}

std::string UsageText(bool withWindow)
{
    std::string text = "Usage: lockgate [--headless] [--dir DIR] [--kind door|police|member]\n"
                       "       lockgate --create-db [--dir DIR]\n"
                       "\n"
                       "Interface server between a hotel PMS and the card encoder. Listens on the port of its\n"
                       "interface kind (for the door lock DoorlockPortNo in Option.ini, 8886 by default) for\n"
                       "one XML request per connection.\n";
    if (!withWindow)
        text += "This build has no window: it always runs headless.\n";
    return text + "\n"
                  "  --headless   run without a window; the start and stop lines go to standard output,\n"
                  "               SIGINT or SIGTERM stops the server\n"
                  "  --dir DIR    keep Option.ini, the log, Client.db and Db/EncodeMsg.ini in DIR instead\n"
                  "               of the program's folder\n"
                  "  --kind KIND  the interface to serve: door (1, the default), police (2: guest reports on\n"
                  "               PolicePortNo, 8885) or member (3: member cards on MemberPortNo, 8883); the\n"
                  "               police and member-card devices are simulated, their state in the file named\n"
                  "               by POLICE_SIM_FILE or MEMBERCARD_SIM_FILE, else Db/PoliceSim.ini or\n"
                  "               Db/MemberSim.ini beside the program\n"
                  "  --create-db  create an empty Client.db with both tables and exit (on the server of\n"
                  "               [Database] Connect in Option.ini when it is set); an existing file\n"
                  "               or existing tables are never touched\n"
                  "  --help       show this text and exit\n"
                  "  --version    show the version and exit\n";
}
