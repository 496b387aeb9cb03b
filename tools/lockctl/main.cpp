// lockctl: a command-line client of lockgate's door-lock port, a load generator, and yardsticks
// for what the machine allows.
#include <iostream>
#include <string>
#include <vector>

#include "tools/lockctl/BenchCommand.h"
#include "tools/lockctl/ClientCommands.h"
#include "tools/lockctl/CommitRate.h"
#include "tools/lockctl/FiasCommand.h"
#include "tools/lockctl/IdleCommand.h"
#include "tools/lockctl/ProgramArguments.h"
#include "tools/lockctl/ReferenceServer.h"
#include "tools/lockctl/RoomKeyCommand.h"
#include "tools/lockctl/Utf8Output.h"

namespace {

std::vector<TCommand> AllCommands()
{
    std::vector<TCommand> commands = ClientCommands();
    for (TCommand command : {FiasCommand(), RoomKeyCommand(), BenchCommand(), IdleCommand(), ReferenceServerCommand(),
                             CommitRateCommand()})
        commands.push_back(std::move(command));
    return commands;
}

std::string ProgramHelp(const std::vector<TCommand>& commands)
{
    std::string help =
        "Usage: lockctl [--host H] [--port P] COMMAND [OPTIONS]\n"
        "       lockctl COMMAND --help\n"
        "\n"
        "Talks to lockgate's door-lock port (one XML request per connection, ended by a 0x00 byte,\n"
        "one answer back, ended the same way) and measures it; plays the PMS on its FIAS key link and\n"
        "a cloud PMS on its room-key API.\n"
        "\n"
        "Commands:\n";
    for (const TCommand& command : commands) {
        const std::string name = command.Name;
        help += "  " + name + std::string(name.size() < 18 ? 18 - name.size() : 1, ' ') + command.Summary + "\n";
    }
    help +=
        "\n"
        "  --host H   server address or name (127.0.0.1)\n"
        "  --port P   server port (8886, lockgate's default DoorlockPortNo)\n"
        "\n"
        "Exit status of read, erase, issue and send: 0 ResultCode 200, 1 ResultCode 500, 2 no answer\n"
        "(the server closed the connection without answering), 3 no connection, 4 an answer that is\n"
        "no complete DoorResponse with ResultCode 200 or 500. Every command: 64 bad usage.\n";
    return help;
}

// Finds the command named on the command line, checks its options and operands, and returns its
// exit status. Misuse is thrown as TUsageError, which main turns into a message and a status.
int Run(const std::vector<std::string>& words)
{
    const std::vector<TCommand> commands = AllCommands();
    const TArguments arguments(words);
    if (arguments.Command().empty()) {
        // Without a command, only a plain request for help is valid.
        if (!arguments.HelpWanted())
            throw TUsageError("no command given");
        std::cout << ProgramHelp(commands);
        return ExitStatus::Success;
    }
    for (const TCommand& command : commands) {
        if (arguments.Command() != command.Name)
            continue;
        // Comes before the checks of options and operands, so that help is shown even when a
        // needed operand is absent.
        if (arguments.HelpWanted()) {
            std::cout << command.Help;
            return ExitStatus::Success;
        }
        arguments.Accept(command.Options);
        const size_t operands = command.Operand != nullptr ? 1 : 0;
        if (arguments.Operands().size() < operands)
            throw TUsageError("'" + arguments.Command() + "' needs " + command.Operand);
        // A command takes one operand or none, so the first word too many is at index 1 or 0,
        // which is the value of operands.
        if (arguments.Operands().size() > operands)
            throw TUsageError("unexpected word '" + arguments.Operands()[operands] + "'");
        return command.Run(arguments);
    }
    throw TUsageError("unknown command '" + arguments.Command() + "'");
}

} // namespace

int main(int argc, char** argv)
{
    const TUtf8Output output;
    try {
        return Run(ProgramArguments(argc, argv));
    } catch (const TUsageError& e) {
        std::cerr << "lockctl: " << e.what() << "\nTry 'lockctl --help' or 'lockctl COMMAND --help'.\n";
        return ExitStatus::Usage;
    } catch (const TEndpointError& e) {
        std::cerr << "lockctl: " << e.what() << "\n";
        return ExitStatus::ConnectError;
    } catch (const std::exception& e) {
        std::cerr << "lockctl: " << e.what() << "\n";
        return ExitStatus::Internal;
    }
}
