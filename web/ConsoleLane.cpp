#include "web/ConsoleLane.h"

#include <memory>
#include <optional>

#include <httplib.h>

#include "server/InterfaceRun.h"
#include "web/ConsoleJson.h"
#include "web/LaneCall.h"

TConsoleLane::TConsoleLane(TInterfaceRun& run, const TWebConsoleParts& parts) : Run_(&run), Parts_(parts)
{
}

void TConsoleLane::OnLane(const httplib::Request& request, httplib::Response& response,
                          std::function<std::string(TRequestNote&)> work)
{
    auto call = std::make_shared<TLaneCall>(std::move(work), request.remote_addr);
    Run_->Listener().Carry(call);
    const std::optional<std::string> answer = call->Wait(Parts_.LaneWait);
    if (!answer)
        return Refuse(response, 503, "设备忙或服务已停止，操作的结果未知");
    response.set_content(*answer, JsonType);
}
