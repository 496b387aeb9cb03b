#include "roomkeys/RoomKeysServer.h"

#include <httplib.h>

#include "roomkeys/RoomKeysApi.h"
#include "server/HttpService.h"

TRoomKeysServer::TRoomKeysServer(TRoomKeysParts parts) : Parts_(std::move(parts)) {}

TRoomKeysServer::~TRoomKeysServer()
{
    Stop();
}

void TRoomKeysServer::Start(TInterfaceRun& run)
{
    const TRoomKeysSetting& setting = Parts_.Setting;
    Service_ = std::make_unique<THttpService>(
        setting, Parts_.AllowedPeers, Parts_.Limits,
        httplib::Headers{{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}}, "客房钥匙接口");
    Stopping_ = std::stop_source();
    Stopped_.Clear();
    Api_ = std::make_unique<TRoomKeysApi>(run, setting, Parts_.Now, Stopping_.get_token(), Stopped_);
    Api_->Route(Service_->Server());
    Service_->Listen();
    Port_ = Service_->Port();
}

void TRoomKeysServer::Stop()
{
    if (!Service_)
        return;
    // Requests waiting on the lane or on another desk are answered at once; jobs not yet begun never run.
    Stopping_.request_stop();
    Stopped_.Set();
    Service_->Stop();
    Service_.reset();
}

std::vector<std::string> TRoomKeysServer::Lines() const
{
    return {"客房钥匙接口正在监听 " + Parts_.Setting.Address(Port_) + "/fof/v1/hotels/"
            + Parts_.Setting.HotelId.value_or("{hotelId}") + "/roomKeysOutbound"};
}

std::string TRoomKeysServer::State() const
{
    return "客房钥匙接口 " + Parts_.Setting.Address(Port_);
}
