#pragma once

#include <functional>
#include <string>

#include "web/HttpTypes.h"
#include "web/WebConsoleParts.h"

class TInterfaceRun;
struct TRequestNote;

/// Where the console's card operations and saves run: on the run's request lane, in turn with
/// the PMS's requests, each browser waiting a bounded time for its answer.
class TConsoleLane {
public:
    TConsoleLane(TInterfaceRun& run, const TWebConsoleParts& parts);

    /// Carries `work` on the request lane and answers with what it gives; 503 when the lane is
    /// closed or busy past the wait.
    void OnLane(const httplib::Request& request, httplib::Response& response,
                std::function<std::string(TRequestNote&)> work);

private:
    TInterfaceRun* const Run_;
    const TWebConsoleParts& Parts_;
};
