#pragma once

#include <cstdint>
#include <string>

class TRequestJournal;

/// The console's /metrics answer in the Prometheus text format: the requests by source, type and
/// result, their handling time by source and type, the record store's failures, whether the
/// interface serves and whether it is healthy (as /healthz says).
std::string MetricsText(const TRequestJournal& journal, uint64_t storeFailures, bool up, bool healthy);
