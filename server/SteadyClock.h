#pragma once

#include <chrono>
#include <functional>

/// The clock sessions and login limits run on; tests move it by hand.
using TSteadyClock = std::function<std::chrono::steady_clock::time_point()>;
