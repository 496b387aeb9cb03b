/*
 * Reduces a run's latencies to median, 99th percentile and maximum, working on its own copy
 * because the selection reorders the samples.
 */
#include "tools/lockctl/LatencyStats.h"

#include <algorithm>

namespace {

/// The sample of rank ceil(share × n), found in place.
uint64_t NearestRank(std::vector<uint64_t>& samples, unsigned percent)
{
    // Integer ceiling: 200 samples at 99 percent give 19899 / 100 = rank 198, index 197.
    const size_t rank = (samples.size() * percent + 99) / 100;
    const auto nth = samples.begin() + static_cast<std::ptrdiff_t>(std::max<size_t>(rank, 1) - 1);
    std::nth_element(samples.begin(), nth, samples.end());
    return *nth;
}

} // namespace

TLatencySummary SummarizeLatencies(std::vector<uint64_t> samplesUs)
{
    TLatencySummary summary;
    // NearestRank dereferences an element, so it needs at least one sample.
    if (samplesUs.empty())
        return summary;
    summary.MaxUs = *std::max_element(samplesUs.begin(), samplesUs.end());
    summary.P99Us = NearestRank(samplesUs, 99);
    summary.P50Us = NearestRank(samplesUs, 50);
    return summary;
}
