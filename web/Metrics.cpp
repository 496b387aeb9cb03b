#include "web/Metrics.h"

#include <cstdio>

#include "server/RequestJournal.h"

namespace {

/// A label value as the text format quotes it.
std::string LabelValue(const std::string& text)
{
    std::string quoted;
    for (const char c : text) {
        if (c == '\\' || c == '"')
            quoted += '\\';
        if (c == '\n') {
            quoted += "\\n";
            continue;
        }
        quoted += c;
    }
    return quoted;
}

std::string Number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

} // namespace

std::string MetricsText(const TRequestJournal& journal, uint64_t storeFailures, bool up)
{
    std::string text;
    text += "# HELP lockgate_up Whether the interface's listener serves.\n# TYPE lockgate_up gauge\n";
    text += "lockgate_up " + std::string(up ? "1" : "0") + "\n";

    text += "# HELP lockgate_requests_total Requests handled, by type and result code.\n"
            "# TYPE lockgate_requests_total counter\n";
    for (const auto& [key, count] : journal.Totals())
        text += "lockgate_requests_total{type=\"" + LabelValue(key.first) + "\",result=\"" + LabelValue(key.second)
                + "\"} " + std::to_string(count) + "\n";

    const TRequestJournal::TTiming timing = journal.Timing();
    text += "# HELP lockgate_request_seconds Time a request was handled, under the request lock.\n"
            "# TYPE lockgate_request_seconds histogram\n";
    uint64_t cumulative = 0;
    for (size_t i = 0; i < timing.Buckets.size(); ++i) {
        cumulative += timing.Buckets[i];
        const std::string bound = i < TRequestJournal::Bounds.size() ? Number(TRequestJournal::Bounds[i]) : "+Inf";
        text += "lockgate_request_seconds_bucket{le=\"" + bound + "\"} " + std::to_string(cumulative) + "\n";
    }
    text += "lockgate_request_seconds_sum " + Number(timing.Sum) + "\n";
    text += "lockgate_request_seconds_count " + std::to_string(timing.Count) + "\n";

    text += "# HELP lockgate_store_failures_total Record-store operations that failed.\n"
            "# TYPE lockgate_store_failures_total counter\n";
    text += "lockgate_store_failures_total " + std::to_string(storeFailures) + "\n";
    return text;
}
