#pragma once

#include <chrono>

#include "net/Socket.h"
#include "tools/lockctl/Command.h"

/// fias: plays the PMS on lockgate's FIAS key link for one KR, KD or KZ.
TCommand FiasCommand();

/// A connection to lockgate's link on --port, non-blocking: to --host, or, with --listen, from
/// lockgate; made within `timeout`. Throws TEndpointError when none is made.
TSocket FiasConnection(const TArguments& arguments, std::chrono::milliseconds timeout);
