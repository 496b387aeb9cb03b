/*
 * Drives a server with several client threads and sums up what came back. RunLoadBench gives each
 * thread a tally of its own, and the threads share only the counter that hands out request
 * numbers. Each exchange is judged and counted by Count, and the tallies are merged once all
 * threads have been joined, so none needs a lock.
 */
#include "tools/lockctl/LoadBench.h"

#include <atomic>
#include <thread>

#include "tools/lockctl/Exchange.h"
#include "tools/lockctl/Outcome.h"

namespace {

using Clock = std::chrono::steady_clock;

void Count(TBenchTally& tally, const TExchangeResult& exchange)
{
    const TOutcome outcome = JudgeExchange(exchange);
    switch (outcome.Kind) {
    case TOutcomeKind::Succeeded: ++tally.Succeeded; break;
    case TOutcomeKind::Refused: ++tally.Refused; break;
    case TOutcomeKind::NoResponse: ++tally.NoResponse; break;
    case TOutcomeKind::ConnectFailed: ++tally.ConnectFailed; break;
    case TOutcomeKind::Malformed: ++tally.Malformed; break;
    }
    if (outcome.Kind == TOutcomeKind::Succeeded || outcome.Kind == TOutcomeKind::Refused) {
        const auto latency = std::chrono::duration_cast<std::chrono::microseconds>(exchange.Answered - exchange.Started);
        tally.LatenciesUs.push_back(static_cast<uint64_t>(latency.count()));
    } else if (tally.FirstProblem.empty()) {
        // A refusal comes with no problem text, so it gets one here.
        tally.FirstProblem = outcome.Problem.empty() ? "ResultCode 500" : outcome.Problem;
    }
}

} // namespace

void TBenchTally::Add(TBenchTally&& other)
{
    Succeeded += other.Succeeded;
    Refused += other.Refused;
    NoResponse += other.NoResponse;
    ConnectFailed += other.ConnectFailed;
    Malformed += other.Malformed;
    LatenciesUs.insert(LatenciesUs.end(), other.LatenciesUs.begin(), other.LatenciesUs.end());
    // Tallies are added in client order, so this keeps the problem of the lowest-numbered client
    // that had one, not necessarily the earliest in time.
    if (FirstProblem.empty())
        FirstProblem = std::move(other.FirstProblem);
}

TBenchTally RunLoadBench(const TBenchPlan& plan)
{
    std::atomic<long long> next{0};
    std::vector<TBenchTally> tallies(static_cast<size_t>(plan.Clients));
    const Clock::time_point started = Clock::now();
    const Clock::time_point deadline = started + plan.Duration;

    const auto client = [&](TBenchTally& tally) {
        for (;;) {
            // The deadline is checked only between requests; an exchange already begun runs to its
            // end, so Elapsed can exceed Duration.
            if (plan.Requests == 0 && Clock::now() >= deadline)
                return;
            // Each number is drawn once. With 100 requests and 8 clients, 0 to 99 are sent and
            // each client stops on drawing 100 or more.
            const long long index = next.fetch_add(1, std::memory_order_relaxed);
            if (plan.Requests != 0 && index >= plan.Requests)
                return;
            Count(tally, Exchange(plan.Endpoint, plan.MakeRequest(index), plan.Timeout));
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(tallies.size());
    for (TBenchTally& tally : tallies)
        threads.emplace_back(client, std::ref(tally));
    for (std::thread& thread : threads)
        thread.join();

    TBenchTally total;
    total.Elapsed = Clock::now() - started;
    for (TBenchTally& tally : tallies)
        total.Add(std::move(tally));
    return total;
}
