#pragma once

#include <vector>

#include "tools/lockctl/Command.h"

/// read, erase, issue and send: one request each, the answer printed, the exit status from it.
std::vector<TCommand> ClientCommands();
