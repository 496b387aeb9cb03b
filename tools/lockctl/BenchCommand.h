#pragma once

#include "tools/lockctl/Command.h"

/// bench: load from many clients, one request per connection; requests/s and latencies.
TCommand BenchCommand();
