#include "tools/lockctl/BenchCommand.h"

#include <cmath>
#include <cstdio>
#include <iostream>

#include "base/Clock.h"
#include "base/CodePage.h"
#include "tools/lockctl/DoorRequest.h"
#include "tools/lockctl/FiasCommand.h"
#include "tools/lockctl/FiasSession.h"
#include "tools/lockctl/LatencyStats.h"
#include "tools/lockctl/LoadBench.h"
#include "tools/lockctl/RoomKeyClient.h"
#include "tools/lockctl/RoomKeyOptions.h"

namespace {

constexpr int DefaultTimeoutSeconds = 30;

/// "YYYY-MM-DD" of the day `days` after today.
std::string LocalDate(int days)
{
    return FormatDateTime(std::floor(Clock::SystemNow()) + days).substr(0, 10);
}

/// IssueCard requests for a stay from today 14:00 to tomorrow 12:00, each for a room of its own,
/// so that the server's room table and records grow as in a busy hotel.
std::function<std::string(long long)> IssueCardRequests()
{
    TIssueCardFields stay;
    stay.BuildingCode = "B";
    stay.FloorCode = "01";
    stay.CheckIn = LocalDate(0) + " 14:00:00";
    stay.CheckOut = LocalDate(1) + " 12:00:00";
    return [stay](long long index) {
        TIssueCardFields fields = stay;
        const std::string number = std::to_string(index + 1);
        fields.RoomNo = number;
        fields.RegisterId = "BENCH" + number;
        fields.GuestName = "Bench Guest " + number;
        return DoorRequest::IssueCard(fields);
    };
}

std::function<std::string(long long)> RequestsOfType(const std::string& type)
{
    if (type == "IssueCard")
        return IssueCardRequests();
    if (type != "ReadCard" && type != "EraseCard")
        throw TUsageError("--type must be ReadCard, EraseCard or IssueCard, not '" + type + "'");
    return [request = DoorRequest::Simple(type)](long long) { return request; };
}

TBenchPlan PlanOf(const TArguments& arguments)
{
    TBenchPlan plan;
    plan.MakeRequest = RequestsOfType(arguments.Required("--type"));
    plan.Clients = static_cast<int>(arguments.Number("--clients", 1, 1, 4096));
    if (arguments.Has("--requests") == arguments.Has("--seconds"))
        throw TUsageError("'bench' needs either --requests or --seconds");
    plan.Requests = arguments.Number("--requests", 0, 1, 1'000'000'000'000LL);
    plan.Duration = std::chrono::seconds(arguments.Number("--seconds", 0, 1, 7 * 24 * 60 * 60));
    plan.Timeout = ExchangeTimeout(arguments, DefaultTimeoutSeconds);
    plan.Endpoint = TargetEndpoint(arguments);
    return plan;
}

void Report(const TBenchTally& tally)
{
    const double seconds = std::chrono::duration<double>(tally.Elapsed).count();
    const long long requestsPerSecond = seconds > 0 ? static_cast<long long>(tally.Succeeded / seconds + 0.5) : 0;
    const TLatencySummary latency = SummarizeLatencies(tally.LatenciesUs);
    std::printf("%lld requests answered 200 in %.2f s: %lld requests/s\n", tally.Succeeded, seconds,
                requestsPerSecond);
    std::printf("latency, connect to end of answer: p50 %llu us, p99 %llu us, max %llu us\n",
                static_cast<unsigned long long>(latency.P50Us), static_cast<unsigned long long>(latency.P99Us),
                static_cast<unsigned long long>(latency.MaxUs));
    std::printf("errors: %lld (ResultCode 500: %lld, no answer: %lld, no connection: %lld, malformed: %lld)\n",
                tally.Errors(), tally.Refused, tally.NoResponse, tally.ConnectFailed, tally.Malformed);
    if (!tally.FirstProblem.empty())
        std::printf("first error: %s\n", tally.FirstProblem.c_str());
    std::printf("rps=%lld p50_us=%llu p99_us=%llu max_us=%llu errors=%lld\n", requestsPerSecond,
                static_cast<unsigned long long>(latency.P50Us), static_cast<unsigned long long>(latency.P99Us),
                static_cast<unsigned long long>(latency.MaxUs), tally.Errors());
}

/// How long a one-link bench runs: --requests or --seconds.
struct TLinkRun {
    long long Requests = 0;
    std::chrono::seconds Duration{0};
    std::chrono::steady_clock::time_point Started = std::chrono::steady_clock::now();

    bool GoesOn(long long sent) const
    {
        return Requests != 0 ? sent < Requests : std::chrono::steady_clock::now() - Started < Duration;
    }
};

TLinkRun LinkRunOf(const TArguments& arguments, const std::string& what)
{
    if (arguments.Has("--type") || arguments.Has("--clients"))
        throw TUsageError("'bench --link " + arguments.Text("--link") + "' sends " + what
                          + " over one connection: no --type, no --clients");
    if (arguments.Has("--requests") == arguments.Has("--seconds"))
        throw TUsageError("'bench' needs either --requests or --seconds");
    TLinkRun run;
    run.Requests = arguments.Number("--requests", 0, 1, 1'000'000'000'000LL);
    run.Duration = std::chrono::seconds(arguments.Number("--seconds", 0, 1, 7 * 24 * 60 * 60));
    return run;
}

uint64_t MicrosecondsSince(std::chrono::steady_clock::time_point start)
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
}

/// KZ after KZ over one FIAS link, each sent when the answer to the one before has come.
int RunFiasBench(const TArguments& arguments)
{
    TLinkRun run = LinkRunOf(arguments, "KZ");
    const std::string codePage = arguments.Text("--codepage", "UTF-8");
    if (!CodePage::Known(codePage))
        throw TUsageError("unknown code page '" + codePage + "'");
    const std::chrono::milliseconds timeout = ExchangeTimeout(arguments, DefaultTimeoutSeconds);
    const TSocket socket = FiasConnection(arguments, timeout);

    std::ostream nowhere(nullptr);
    TFiasPeer peer(socket.Handle(), codePage, timeout, nowhere);
    TBenchTally tally;
    run.Started = std::chrono::steady_clock::now();
    if (!peer.Handshake(timeout)) {
        ++tally.NoResponse;
        tally.FirstProblem = peer.Problem;
    }
    const TFiasRecord request{"KZ", {}};
    for (long long sent = 0; tally.FirstProblem.empty() && run.GoesOn(sent); ++sent) {
        const auto asked = std::chrono::steady_clock::now();
        const std::optional<TFiasRecord> answer = peer.Send(request) ? peer.Await("KA", timeout) : std::nullopt;
        if (!answer) {
            ++tally.NoResponse;
            tally.FirstProblem = peer.Problem;
            break;
        }
        tally.LatenciesUs.push_back(MicrosecondsSince(asked));
        if (answer->Field("AS") == "OK")
            ++tally.Succeeded;
        else if (++tally.Refused == 1)
            tally.FirstProblem = "UR: " + answer->Field("CT").value_or("");
    }
    tally.Elapsed = std::chrono::steady_clock::now() - run.Started;
    if (tally.NoResponse == 0)
        peer.Send(TFiasRecord{"LE", {}});
    Report(tally);
    return tally.Errors() == 0 ? ExitStatus::Success : ExitStatus::Failed;
}

/// Read after Read over one keep-alive connection to the room-key API (a token fetched first with
/// --oauth), each sent when the answer to the one before has come.
int RunRoomKeyBench(const TArguments& arguments)
{
    TLinkRun run = LinkRunOf(arguments, "Read");
    TRoomKeyClient client(RoomKeyTargetOf(arguments, DefaultTimeoutSeconds));
    const std::string body = RoomKeyBody("Read", arguments);
    TBenchTally tally;
    run.Started = std::chrono::steady_clock::now();
    for (long long sent = 0; tally.FirstProblem.empty() && run.GoesOn(sent); ++sent) {
        const auto asked = std::chrono::steady_clock::now();
        const TRoomKeyReply reply = client.Send(body, {});
        switch (reply.Kind) {
        case TRoomKeyReply::TKind::Answered:
            tally.LatenciesUs.push_back(MicrosecondsSince(asked));
            if (reply.Body["responseCode"] == "OK")
                ++tally.Succeeded;
            else if (++tally.Refused == 1)
                tally.FirstProblem = reply.Body["responseCode"].get<std::string>() + ": "
                                     + reply.Body.value("responseText", "");
            continue;
        case TRoomKeyReply::TKind::NoConnection:
            ++tally.ConnectFailed;
            break;
        case TRoomKeyReply::TKind::NoAnswer:
            ++tally.NoResponse;
            break;
        case TRoomKeyReply::TKind::Refused:
        case TRoomKeyReply::TKind::Malformed:
            ++tally.Malformed;
            break;
        }
        tally.FirstProblem = reply.Problem;
    }
    tally.Elapsed = std::chrono::steady_clock::now() - run.Started;
    Report(tally);
    return tally.Errors() == 0 ? ExitStatus::Success : ExitStatus::Failed;
}

// The options that only one kind of bench takes.
const std::vector<std::string> FiasOnly = {"--listen", "--codepage"};
const std::vector<std::string> RoomKeysOnly = {"--url",          "--https", "--cacert",  "--hotel",   "--user",
                                               "--secret-stdin", "--oauth", "--app-key", "--encoder", "--terminal"};

void Refuse(const TArguments& arguments, const std::vector<std::string>& options, const std::string& bench)
{
    for (const std::string& option : options)
        if (arguments.Has(option))
            throw TUsageError("option " + option + " is not for '" + bench + "'");
}

int RunBench(const TArguments& arguments)
{
    if (arguments.Has("--link")) {
        const std::string link = arguments.Text("--link");
        if (link == "fias") {
            Refuse(arguments, RoomKeysOnly, "bench --link fias");
            return RunFiasBench(arguments);
        }
        if (link == "roomkeys") {
            Refuse(arguments, FiasOnly, "bench --link roomkeys");
            return RunRoomKeyBench(arguments);
        }
        throw TUsageError("--link must be fias or roomkeys, not '" + link + "'");
    }
    Refuse(arguments, FiasOnly, "bench --type");
    Refuse(arguments, RoomKeysOnly, "bench --type");
    const TBenchPlan plan = PlanOf(arguments);
    std::printf("bench: %s to %s, %d clients, ", arguments.Text("--type").c_str(), plan.Endpoint.Name.c_str(),
                plan.Clients);
    if (plan.Requests != 0)
        std::printf("%lld requests\n", plan.Requests);
    else
        std::printf("%lld s\n", static_cast<long long>(plan.Duration.count() / 1000));
    std::fflush(stdout);
    const TBenchTally tally = RunLoadBench(plan);
    Report(tally);
    return tally.Errors() == 0 ? ExitStatus::Success : ExitStatus::Failed;
}

} // namespace

TCommand BenchCommand()
{
    return {"bench", "load the server from many clients; requests/s and latency",
            "Usage: lockctl [--host H] [--port P] bench --type ReadCard|EraseCard|IssueCard --clients N\n"
            "           (--requests M | --seconds S) [--timeout S]\n"
            "\n"
            "N client threads each connect, send one request, read the answer until the server closes\n"
            "the connection, and start over, as a PMS does. IssueCard requests name a room of their own\n"
            "each (building B, floor 01, room 1, 2, 3, ...) for a stay from today 14:00:00 to tomorrow\n"
            "12:00:00. With SaveDoorlockRecord and UseNativeDoorlockDb on, lockgate makes one durable\n"
            "database commit per IssueCard; compare with 'lockctl commit-rate'.\n"
            "  --type T       the request: ReadCard, EraseCard or IssueCard (required)\n"
            "  --clients N    client threads, 1 to 4096 (1)\n"
            "  --requests M   stop after M requests from all clients together\n"
            "  --seconds S    or: start no request after S seconds\n"
            "  --timeout S    seconds to wait for the connection and each part of an answer (30)\n"
            "  --host H, --port P   the server (127.0.0.1, 8886)\n"
            "\n"
            "Only an answer with ResultCode 200 counts as a success. Errors are every other outcome:\n"
            "ResultCode 500, no answer (the server closed the connection without a byte), no\n"
            "connection, and malformed answers (no 0x00 end mark, not XML, another ResultCode). The\n"
            "reference server answers every request with ResultCode 200.\n"
            "requests/s counts successes over the whole run; latencies run from the start of the\n"
            "connect to the answer's end mark, over answers with ResultCode 200 or 500.\n"

            "The last line is always\n"
            "  rps=<n> p50_us=<n> p99_us=<n> max_us=<n> errors=<n>\n"
            "Exit status: 0 without errors, 1 with errors, 3 for an unknown host, 64 bad usage.\n"            "\n"
            "  lockctl bench --link fias --port P (--requests M | --seconds S) [--listen] [--codepage CP]\n"
            "measures lockgate's FIAS key link instead: one link (as 'lockctl fias' makes it), one KZ\n"
            "after another, each once the KA of the one before has come; a success is AS OK, latencies\n"
            "run from sending the KZ to its KA.\n"
            "\n"
            "  lockctl bench --link roomkeys (--url URL | --port P [--https]) --hotel ID --app-key K\n"
            "           [--user U [--secret-stdin] [--oauth]] [--cacert FILE] [--encoder ID]\n"
            "           (--requests M | --seconds S)\n"
            "measures lockgate's room-key API instead: one keep-alive connection (as 'lockctl roomkey'\n"
            "makes it, the token fetched once with --oauth), one Read after another, each once the\n"
            "answer to the one before has come; a success is responseCode OK, latencies run from\n"
            "sending the request to the end of its answer. Its options are those of 'lockctl roomkey'.\n",
            Join(RoomKeyTargetOptions, {{"--type"}, {"--clients"}, {"--requests"}, {"--seconds"}, {"--link"},
                                        {"--listen", false}, {"--codepage"}, {"--encoder"}, {"--terminal"}}),
            nullptr, RunBench};
}
