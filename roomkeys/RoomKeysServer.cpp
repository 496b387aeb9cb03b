#include "roomkeys/RoomKeysServer.h"

#include <chrono>
#include <optional>
#include <stdexcept>

#include <httplib.h>

#include "net/IpAddress.h"
#include "net/SocketOptions.h"
#include "roomkeys/RoomKeysApi.h"
#include "server/FrontedServer.h"
#include "server/HttpFront.h"

TRoomKeysServer::TRoomKeysServer(TRoomKeysParts parts) : Parts_(std::move(parts)) {}

TRoomKeysServer::~TRoomKeysServer()
{
    Stop();
}

void TRoomKeysServer::Start(TInterfaceRun& run)
{
    const TRoomKeysSetting& setting = Parts_.Setting;
    MakeServer();
    Server_->set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(Parts_.Limits.Idle).count());
    Server_->set_payload_max_length(Parts_.Limits.MaxBody);
    // On Windows the library's accept loop polls with this as its timeout: without one it spins a core.
    Server_->set_idle_interval(0, 100000);
    // Address reuse, so that a restart binds at once, but no port sharing with a second server.
    Server_->set_socket_options([](int socket) { ReuseAddress(socket); });
    httplib::Headers headers{{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}};
    if (setting.Https())
        headers.emplace("Strict-Transport-Security", "max-age=31536000");
    Server_->set_default_headers(std::move(headers));
    Stopping_ = std::stop_source();
    Stopped_.Clear();
    Api_ = std::make_unique<TRoomKeysApi>(run, setting, Parts_.Now, Stopping_.get_token(), Stopped_);
    Api_->Route(*Server_);
    Port_ = setting.Port == 0 ? Server_->bind_to_any_port(setting.ListenAddress)
                              : (Server_->bind_to_port(setting.ListenAddress, setting.Port) ? setting.Port : -1);
    if (Port_ <= 0) {
        Front_.reset();
        Server_.reset();
        throw std::runtime_error("客房钥匙接口端口 " + std::to_string(setting.Port) + " 无法使用（"
                                 + setting.ListenAddress + "）");
    }
    Serving_ = std::make_shared<std::atomic<bool>>(true);
    Thread_ = std::thread([server = Server_.get(), serving = Serving_] {
        server->listen_after_bind();
        *serving = false;
    });
}

void TRoomKeysServer::Stop()
{
    if (!Thread_.joinable())
        return;
    // The library loses a stop that comes before its loop runs, and then accepts for ever.
    while (!Server_->is_running() && *Serving_)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Requests waiting on the lane or on another desk are answered at once; jobs not yet begun never run.
    Stopping_.request_stop();
    Stopped_.Set();
    Server_->stop();
    Thread_.join();
    Front_.reset();
    Server_.reset();
}

void TRoomKeysServer::MakeServer()
{
    const TRoomKeysSetting& setting = Parts_.Setting;
    THttpFront::TServe serve;
    SSL_CTX* tls = nullptr;
    if (setting.Https()) {
        auto server =
            FrontedServer<httplib::SSLServer>(Front_, serve, setting.CertFile.c_str(), setting.KeyFile.c_str());
        if (!server->is_valid())
            throw std::runtime_error("客房钥匙接口无法使用证书 " + setting.CertFile + " 和私钥 " + setting.KeyFile);
        tls = server->ssl_context();
        ForwardSecretOnly(tls, "客房钥匙接口");
        Server_ = std::move(server);
    } else {
        Server_ = FrontedServer<httplib::Server>(Front_, serve);
    }
    Front_ = std::make_unique<THttpFront>(Parts_.AllowedPeers, tls, std::move(serve), Parts_.Limits);
}

std::string TRoomKeysServer::Address() const
{
    const TRoomKeysSetting& setting = Parts_.Setting;
    const std::optional<TIpAddress> address = TIpAddress::Parse(setting.ListenAddress);
    const std::string host = address && !address->IsV4() ? "[" + setting.ListenAddress + "]" : setting.ListenAddress;
    return std::string(setting.Https() ? "https://" : "http://") + host + ":" + std::to_string(Port_);
}

std::vector<std::string> TRoomKeysServer::Lines() const
{
    return {"客房钥匙接口正在监听 " + Address() + "/fof/v1/hotels/" + Parts_.Setting.HotelId.value_or("{hotelId}")
            + "/roomKeysOutbound"};
}

std::string TRoomKeysServer::State() const
{
    return "客房钥匙接口 " + Address();
}
