#include "net/ConnectionBudget.h"

#include <algorithm>

size_t TConnectionBudget::CapacityFor(size_t free)
{
    return std::max<size_t>(free - std::min(Reserve, free / 2), 1);
}
