// The connection budget on Windows.
#include "net/ConnectionBudget.h"

namespace {

// Windows has no descriptor limit for peers to use up before the log and the database: sockets and
// files are handles, millions to a process. What a flood of peers does spend is the memory of
// their sockets and the length of the poller's one WSAPoll, which runs over every parked
// connection at each wait: this figure bounds both.
constexpr size_t Connections = 8192;

} // namespace

std::shared_ptr<TConnectionBudget> TConnectionBudget::OfThisProcess()
{
    return std::make_shared<TConnectionBudget>(Connections);
}
