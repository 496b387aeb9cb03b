// The journal behind the console's status and metrics: what it keeps, for how long, and the
// Prometheus text made of it.
#include "server/RequestJournal.h"

#include <gtest/gtest.h>

#include "web/Metrics.h"

namespace {

TJournalEntry Entry(TDateTime time, std::string type, std::string result = "200", double seconds = 0.001)
{
    return {time, {std::move(type), "", std::move(result), "127.0.0.1"}, seconds};
}

TEST(RequestJournal, KeepsTheLatestFiftyNewestFirstAndCountsTheDay)
{
    TRequestJournal journal;
    const TDateTime evening = *ParseDateTime("2026-12-16 23:59:00");
    for (int i = 0; i < 60; ++i)
        journal.Record(Entry(evening, "R" + std::to_string(i)));
    const std::vector<TJournalEntry> recent = journal.Recent();
    ASSERT_EQ(recent.size(), 50u);
    EXPECT_EQ(recent.front().Note.Type, "R59");
    EXPECT_EQ(recent.back().Note.Type, "R10");
    EXPECT_EQ(journal.CountOnDay(evening), 60u);

    // A new day starts at midnight, and a day without requests counts none.
    const TDateTime morning = *ParseDateTime("2026-12-17 00:00:01");
    EXPECT_EQ(journal.CountOnDay(morning), 0u);
    journal.Record(Entry(morning, "ReadCard"));
    EXPECT_EQ(journal.CountOnDay(morning), 1u);
    EXPECT_EQ(journal.Recent().size(), 50u);
}

TEST(RequestJournal, PeersCannotGrowTheCountersWithoutBound)
{
    TRequestJournal journal;
    journal.Record(Entry(1, "", ""));
    for (int i = 0; i < 1000; ++i)
        journal.Record(Entry(1, "Type" + std::to_string(i)));
    journal.Record(Entry(1, std::string(100, 'x')));
    const auto totals = journal.Totals();
    // 64 counters, then one for the rest.
    EXPECT_EQ(totals.size(), 65u);
    EXPECT_EQ(totals.at({"unknown", "none"}), 1u);
    EXPECT_EQ(totals.at({"Type62", "200"}), 1u);
    EXPECT_EQ(totals.at({"other", "200"}), 1000u - 63u + 1u);
}

TEST(Metrics, CumulativeBucketsAndQuotedLabels)
{
    TRequestJournal journal;
    journal.Record(Entry(1, "IssueCard", "200", 0.004));
    journal.Record(Entry(1, "IssueCard", "200", 0.3));
    journal.Record(Entry(1, "Read\"Card\\\n", "500", 20));
    const std::string text = MetricsText(journal, 3, false);
    for (const char* line : {
             "lockgate_up 0\n",
             "lockgate_requests_total{type=\"IssueCard\",result=\"200\"} 2\n",
             "lockgate_requests_total{type=\"Read\\\"Card\\\\\\n\",result=\"500\"} 1\n",
             "lockgate_request_seconds_bucket{le=\"0.005\"} 1\n",
             "lockgate_request_seconds_bucket{le=\"0.25\"} 1\n",
             "lockgate_request_seconds_bucket{le=\"0.5\"} 2\n",
             "lockgate_request_seconds_bucket{le=\"10\"} 2\n",
             "lockgate_request_seconds_bucket{le=\"+Inf\"} 3\n",
             "lockgate_request_seconds_sum 20.304\n",
             "lockgate_request_seconds_count 3\n",
             "# TYPE lockgate_store_failures_total counter\nlockgate_store_failures_total 3\n",
         })
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
}

} // namespace
