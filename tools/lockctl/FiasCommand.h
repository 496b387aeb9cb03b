#pragma once

#include <chrono>

#include "tools/lockctl/Command.h"
#include "tools/lockctl/Socket.h"

/// fias: plays the PMS on lockgate's FIAS key link for one KR, KD or KZ.
TCommand FiasCommand();

/// A connection to lockgate's link on --port: to --host, or, with --listen, from lockgate within
/// `timeout`. Throws TEndpointError when none is made.
TSocket FiasConnection(const TArguments& arguments, std::chrono::milliseconds timeout);
