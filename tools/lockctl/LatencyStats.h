#pragma once

#include <cstdint>
#include <vector>

/// Percentiles of a set of latencies, in microseconds; all 0 for no samples.
struct TLatencySummary {
    uint64_t P50Us = 0;
    uint64_t P99Us = 0;
    uint64_t MaxUs = 0;
};

/// Nearest-rank percentiles: p50 is the smallest sample that at least half the samples do not exceed.
TLatencySummary SummarizeLatencies(std::vector<uint64_t> samplesUs);
