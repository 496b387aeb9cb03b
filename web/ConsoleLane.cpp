#include "web/ConsoleLane.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>

#include <httplib.h>

#include "server/InterfaceRun.h"
#include "server/LaneJob.h"
#include "web/ConsoleJson.h"

TConsoleLane::TConsoleLane(TInterfaceRun& run, const TWebConsoleParts& parts, std::stop_token stopping)
    : Run_(&run), Parts_(parts), Stopping_(std::move(stopping))
{
}

void TConsoleLane::OnLane(const httplib::Request& request, httplib::Response& response,
                          std::function<std::string(TRequestNote&)> work)
{
    auto job = std::make_shared<TLaneJob>(
        [work = std::move(work)](TRequestNote& note) {
            note.Source = TRequestSource::Console;
            try {
                return work(note);
            } catch (const std::exception& e) {
                // A fault of the program: the browser gets an error rather than waiting out its limit.
                std::fprintf(stderr, "lockgate: a console operation failed: %s\n", e.what());
                note.Result = "500";
                throw;
            }
        },
        request.remote_addr);
    Run_->Listener().Carry(job);
    try {
        // Given up, the job never runs if it has not begun: what the browser is told stays true.
        if (const std::optional<std::string> answer = job->Wait(Stopping_, Parts_.LaneWait))
            return response.set_content(*answer, JsonType);
    } catch (const std::exception& e) {
        return Refuse(response, 500, std::string("内部错误：") + e.what());
    }
    Refuse(response, 503, "设备忙或服务已停止，操作的结果未知");
}
