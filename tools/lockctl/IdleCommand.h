#pragma once

#include "tools/lockctl/Command.h"

/// idle: holds many connections open without sending a byte.
TCommand IdleCommand();
