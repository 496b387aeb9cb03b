// The journal behind the console's status and metrics: what it keeps, for how long, and the
// Prometheus text made of it.
#include "server/RequestJournal.h"

#include <gtest/gtest.h>

#include <map>

#include "web/Metrics.h"

namespace {

TJournalEntry Entry(TDateTime time, std::string type, std::string result = "200", double seconds = 0.001)
{
    return {time, {std::move(type), "", std::move(result), "127.0.0.1", TRequestSource::Xml}, seconds};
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

TEST(RequestJournal, PeersCannotGrowTheSeriesWithoutBound)
{
    TRequestJournal journal;
    journal.Record(Entry(1, "", ""));
    for (int i = 0; i < 1000; ++i)
        journal.Record(Entry(1, "Type" + std::to_string(i)));
    journal.Record(Entry(1, std::string(100, 'x')));
    const auto series = journal.Series();
    // 64 series, then one for the rest.
    EXPECT_EQ(series.size(), 65u);
    const auto xml = [](std::string type) { return TRequestJournal::TSeriesKey{TRequestSource::Xml, std::move(type)}; };
    EXPECT_EQ(series.at(xml("unknown")).Results, (std::map<std::string, uint64_t>{{"none", 1}}));
    EXPECT_EQ(series.at(xml("Type62")).Count, 1u);
    EXPECT_EQ(series.at(xml("other")).Results.at("200"), 1000u - 63u + 1u);
}

TEST(Metrics, SeriesBySourceAndTypeWithCumulativeBucketsFromAHundredMicroseconds)
{
    TRequestJournal journal;
    journal.Record(Entry(1, "IssueCard", "200", 0.00008));
    journal.Record(Entry(1, "IssueCard", "500", 0.0003));
    journal.Record(Entry(1, "IssueCard", "200", 0.3));
    journal.Record(Entry(1, "Read\"Card\\\n", "500", 40));
    TJournalEntry fias = Entry(1, "KR", "UR", 0.002);
    fias.Note.Source = TRequestSource::Fias;
    journal.Record(fias);
    fias.Note.Result = "OK";
    journal.Record(fias);
    TJournalEntry window = Entry(1, "IssueCard", "200", 0.02);
    window.Note.Source = TRequestSource::Window;
    journal.Record(window);
    const std::string text = MetricsText(journal, 3, false, true);
    const std::string xmlIssue = "source=\"xml\",type=\"IssueCard\"";
    for (const std::string& line : {
             std::string("lockgate_up 0\n"),
             std::string("# TYPE lockgate_healthy gauge\nlockgate_healthy 1\n"),
             "lockgate_requests_total{" + xmlIssue + ",result=\"ok\",code=\"200\"} 2\n",
             "lockgate_requests_total{" + xmlIssue + ",result=\"failed\",code=\"500\"} 1\n",
             std::string("lockgate_requests_total{source=\"xml\",type=\"Read\\\"Card\\\\\\n\",result=\"failed\","
                         "code=\"500\"} 1\n"),
             std::string("lockgate_requests_total{source=\"fias\",type=\"KR\",result=\"failed\",code=\"UR\"} 1\n"),
             std::string("lockgate_requests_total{source=\"fias\",type=\"KR\",result=\"ok\",code=\"OK\"} 1\n"),
             std::string(
                 "lockgate_requests_total{source=\"window\",type=\"IssueCard\",result=\"ok\",code=\"200\"} 1\n"),
             "lockgate_request_seconds_bucket{" + xmlIssue + ",le=\"0.0001\"} 1\n",
             "lockgate_request_seconds_bucket{" + xmlIssue + ",le=\"0.00025\"} 1\n",
             "lockgate_request_seconds_bucket{" + xmlIssue + ",le=\"0.0005\"} 2\n",
             "lockgate_request_seconds_bucket{" + xmlIssue + ",le=\"0.25\"} 2\n",
             "lockgate_request_seconds_bucket{" + xmlIssue + ",le=\"0.5\"} 3\n",
             "lockgate_request_seconds_bucket{" + xmlIssue + ",le=\"30\"} 3\n",
             "lockgate_request_seconds_bucket{" + xmlIssue + ",le=\"+Inf\"} 3\n",
             "lockgate_request_seconds_sum{" + xmlIssue + "} 0.30038\n",
             "lockgate_request_seconds_count{" + xmlIssue + "} 3\n",
             std::string("lockgate_request_seconds_bucket{source=\"xml\",type=\"Read\\\"Card\\\\\\n\",le=\"30\"} 0\n"),
             std::string("lockgate_request_seconds_bucket{source=\"fias\",type=\"KR\",le=\"0.0025\"} 2\n"),
             std::string("# TYPE lockgate_store_failures_total counter\nlockgate_store_failures_total 3\n"),
         })
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
}

} // namespace
