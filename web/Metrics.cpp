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

std::string MetricsText(const TRequestJournal& journal, uint64_t storeFailures, bool up, bool healthy)
{
    std::string text;
    text += "# HELP lockgate_up Whether the interface's listener serves.\n# TYPE lockgate_up gauge\n";
    text += "lockgate_up " + std::string(up ? "1" : "0") + "\n";
    text += "# HELP lockgate_healthy Whether /healthz answers ok: the listener serves, the device answers and the "
            "record store keeps what it is to keep.\n# TYPE lockgate_healthy gauge\n";
    text += "lockgate_healthy " + std::string(healthy ? "1" : "0") + "\n";

    const auto series = journal.Series();
    const auto labels = [](const TRequestJournal::TSeriesKey& key) {
        return "source=\"" + std::string(SourceName(key.Source)) + "\",type=\"" + LabelValue(key.Type) + "\"";
    };
    text += "# HELP lockgate_requests_total Requests handled, by source, type, result (ok or failed) and the "
            "result code answered.\n"
            "# TYPE lockgate_requests_total counter\n";
    for (const auto& [key, one] : series)
        for (const auto& [code, count] : one.Results)
            text += "lockgate_requests_total{" + labels(key) + ",result=\"" + (Succeeded(code) ? "ok" : "failed")
                    + "\",code=\"" + LabelValue(code) + "\"} " + std::to_string(count) + "\n";

    text += "# HELP lockgate_request_seconds Time a request was handled, under the request lock.\n"
            "# TYPE lockgate_request_seconds histogram\n";
    for (const auto& [key, one] : series) {
        uint64_t cumulative = 0;
        for (size_t i = 0; i < one.Buckets.size(); ++i) {
            cumulative += one.Buckets[i];
            const std::string bound = i < TRequestJournal::Bounds.size() ? Number(TRequestJournal::Bounds[i]) : "+Inf";
            text += "lockgate_request_seconds_bucket{" + labels(key) + ",le=\"" + bound + "\"} "
                    + std::to_string(cumulative) + "\n";
        }
        text += "lockgate_request_seconds_sum{" + labels(key) + "} " + Number(one.Sum) + "\n";
        text += "lockgate_request_seconds_count{" + labels(key) + "} " + std::to_string(one.Count) + "\n";
    }

    text += "# HELP lockgate_store_failures_total Record-store operations that failed.\n"
            "# TYPE lockgate_store_failures_total counter\n";
    text += "lockgate_store_failures_total " + std::to_string(storeFailures) + "\n";
    return text;
}
