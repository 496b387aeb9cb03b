#include "app/ServiceCommands.h"

namespace ServiceCommands {

bool Available()
{
    return false;
}

int Run(const TCommandLine&, const std::string&, const std::function<int()>& serve)
{
    return serve();
}

} // namespace ServiceCommands
