#pragma once

#include "tools/lockctl/Command.h"

/// commit-rate: how many durable SQLite commits per second the disk under a folder sustains.
TCommand CommitRateCommand();
