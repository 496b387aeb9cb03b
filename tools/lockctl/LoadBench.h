#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/lockctl/Endpoint.h"

/// A load run: `Clients` threads, each connecting, sending one request, reading to the close, and
/// again, as a PMS does.
struct TBenchPlan {
    TEndpoint Endpoint;
    int Clients = 1;
    /// Requests over all clients together; 0 runs for `Duration` instead.
    long long Requests = 0;
    std::chrono::milliseconds Duration{0};
    std::chrono::milliseconds Timeout{30000};
    /// The request with running number `index` (0, 1, ... over the whole run).
    std::function<std::string(long long index)> MakeRequest;
};

struct TBenchTally {
    long long Succeeded = 0;     ///< ResultCode 200
    long long Refused = 0;       ///< ResultCode 500
    long long NoResponse = 0;    ///< closed or silent without a byte
    long long ConnectFailed = 0; ///< no connection
    long long Malformed = 0;     ///< an answer without end mark, not XML, or another ResultCode
    /// From the start of the connect to the end mark, for every answer with a ResultCode of 200 or 500.
    std::vector<uint64_t> LatenciesUs;
    std::chrono::nanoseconds Elapsed{0};
    /// The first thing that went wrong, to show the user; empty when nothing did.
    std::string FirstProblem;

    long long Errors() const { return Refused + NoResponse + ConnectFailed + Malformed; }
    void Add(TBenchTally&& other);
};

TBenchTally RunLoadBench(const TBenchPlan& plan);
