// The connection budget on Linux: the open-file limit less the descriptors open now.
#include "net/ConnectionBudget.h"

#include <filesystem>
#include <limits>

#include "base/Process.h"

namespace {

/// The descriptors this process has open; 0 where /proc cannot be read (the reserve then also
/// covers those).
size_t OpenDescriptors()
{
    std::error_code error;
    std::filesystem::directory_iterator entries("/proc/self/fd", error);
    if (error)
        return 0;
    // Less the one the listing itself holds.
    const auto count = std::distance(entries, std::filesystem::directory_iterator());
    return count > 0 ? static_cast<size_t>(count) - 1 : 0;
}

} // namespace

std::shared_ptr<TConnectionBudget> TConnectionBudget::OfThisProcess()
{
    const std::optional<size_t> limit = Process::OpenFileLimit();
    if (!limit)
        return std::make_shared<TConnectionBudget>(std::numeric_limits<size_t>::max());
    const size_t open = OpenDescriptors();
    const size_t max = *limit;
    return std::make_shared<TConnectionBudget>(CapacityFor(max > open ? max - open : 0));
}
