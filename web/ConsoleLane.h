#pragma once

#include <functional>
#include <stop_token>
#include <string>

#include "web/HttpTypes.h"
#include "web/WebConsoleParts.h"

class TInterfaceRun;
struct TRequestNote;

/// Where the console's card operations and saves run: on the run's request lane, in turn with
/// the PMS's requests, each browser waiting a bounded time for its answer.
class TConsoleLane {
public:
    /// The waits end early once `stopping` is requested.
    TConsoleLane(TInterfaceRun& run, const TWebConsoleParts& parts, std::stop_token stopping);

    /// Carries `work` on the request lane and answers with what it gives; 500 when it throws, 503
    /// when the lane is closed or busy past the wait or the console stops meanwhile.
    void OnLane(const httplib::Request& request, httplib::Response& response,
                std::function<std::string(TRequestNote&)> work);

private:
    TInterfaceRun* const Run_;
    const TWebConsoleParts& Parts_;
    const std::stop_token Stopping_;
};
