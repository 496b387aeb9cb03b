#include "web/WebConsole.h"

#include <chrono>
#include <optional>
#include <stdexcept>

#include <httplib.h>
#include <openssl/ssl.h>

#include "net/IpAddress.h"
#include "net/SocketOptions.h"
#include "server/FrontedServer.h"
#include "server/HttpFront.h"
#include "server/RequestJournal.h"
#include "web/CardApi.h"
#include "web/ConsoleLane.h"
#include "web/ConsolePages.h"
#include "web/PageRoutes.h"
#include "web/SettingsApi.h"
#include "web/StatusApi.h"

struct TWebConsole::TRoutes {
    TRoutes(TInterfaceRun& run, TWebConsole& console)
        : Lane(run, console.Parts_, console.Stopping_.get_token()), Pages(console.Parts_, console.Sessions_),
          Status(run, console.Parts_, *console.Journal_, console.Sessions_), Cards(run, console.Sessions_, Lane),
          Settings(console.Parts_, console.Sessions_, Lane)
    {
    }

    TConsoleLane Lane;
    TPageRoutes Pages;
    TStatusApi Status;
    TCardApi Cards;
    TSettingsApi Settings;
};

TWebConsole::TWebConsole(TWebConsoleParts parts)
    : Parts_(std::move(parts)), Journal_(std::make_shared<TRequestJournal>()), Sessions_(Parts_),
      Hosts_(Parts_.Setting.Names)
{
}

TWebConsole::~TWebConsole()
{
    Stop();
}

void TWebConsole::Start(TInterfaceRun& run)
{
    const TWebSetting& setting = Parts_.Setting;
    MakeServer();
    Server_->set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(Parts_.Limits.Idle).count());
    Server_->set_payload_max_length(Parts_.Limits.MaxBody);
    // On Windows the library's accept loop polls with this as its timeout: without one it spins a core.
    Server_->set_idle_interval(0, 100000);
    // Address reuse, so that a restart binds at once; not the library's default port sharing, which
    // would let a second server bind the same port and take half of the browsers.
    Server_->set_socket_options([](int socket) { ReuseAddress(socket); });
    httplib::Headers headers{{"Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'"},
                             {"X-Content-Type-Options", "nosniff"},
                             {"Referrer-Policy", "no-referrer"},
                             {"Cache-Control", "no-store"}};
    if (setting.Https())
        headers.emplace("Strict-Transport-Security", "max-age=31536000");
    Server_->set_default_headers(std::move(headers));
    Stopping_ = std::stop_source();
    Route(run);
    Port_ = setting.Port == 0 ? Server_->bind_to_any_port(setting.ListenAddress)
                              : (Server_->bind_to_port(setting.ListenAddress, setting.Port) ? setting.Port : -1);
    if (Port_ <= 0) {
        Front_.reset();
        Server_.reset();
        throw std::runtime_error("网页控制台端口 " + std::to_string(setting.Port) + " 无法使用（" + setting.ListenAddress
                                 + "）");
    }
    Serving_ = std::make_shared<std::atomic<bool>>(true);
    Thread_ = std::thread([server = Server_.get(), serving = Serving_] {
        server->listen_after_bind();
        *serving = false;
    });
}

void TWebConsole::Stop()
{
    if (!Thread_.joinable())
        return;
    // The library loses a stop that comes before its loop runs, and then accepts for ever: wait
    // until it runs (or has ended by itself) before asking.
    while (!Server_->is_running() && *Serving_)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Browsers waiting on the lane are answered at once; their jobs not yet begun never run.
    Stopping_.request_stop();
    Server_->stop();
    Thread_.join();
    Front_.reset();
    Server_.reset();
}

void TWebConsole::MakeServer()
{
    const TWebSetting& setting = Parts_.Setting;
    THttpFront::TServe serve;
    SSL_CTX* tls = nullptr;
    if (setting.Https()) {
        auto server =
            FrontedServer<httplib::SSLServer>(Front_, serve, setting.CertFile.c_str(), setting.KeyFile.c_str());
        if (!server->is_valid())
            throw std::runtime_error("网页控制台无法使用证书 " + setting.CertFile + " 和私钥 " + setting.KeyFile);
        tls = server->ssl_context();
        ForwardSecretOnly(tls, "网页控制台");
        Server_ = std::move(server);
    } else {
        Server_ = FrontedServer<httplib::Server>(Front_, serve);
    }
    Front_ = std::make_unique<THttpFront>(Parts_.AllowedPeers, tls, std::move(serve), Parts_.Limits);
}

std::vector<std::string> TWebConsole::Lines() const
{
    const TWebSetting& setting = Parts_.Setting;
    const std::optional<TIpAddress> address = TIpAddress::Parse(setting.ListenAddress);
    const std::string host = address && !address->IsV4() ? "[" + setting.ListenAddress + "]" : setting.ListenAddress;
    std::vector<std::string> lines{"网页控制台: " + std::string(setting.Https() ? "https://" : "http://") + host + ":"
                                   + std::to_string(Port_) + "/"};
    if (setting.PasswordsInClear())
        lines.push_back(ClearTextWarning);
    return lines;
}

void TWebConsole::Route(TInterfaceRun& run)
{
    httplib::Server& server = *Server_;
    server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        const std::string host = request.get_header_value("Host");
        if (Hosts_.Serves(host, request.local_addr, request.local_port))
            return httplib::Server::HandlerResponse::Unhandled;
        response.status = host.empty() ? 400 : 421;
        response.set_content(host.empty() ? "请求缺少 Host 头\n" : "本控制台不以此名字提供服务：" + host + "\n",
                             "text/plain; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
    });
    Routes_ = std::make_unique<TRoutes>(run, *this);
    Routes_->Pages.Route(server);
    Routes_->Status.Route(server);
    Sessions_.Route(server);
    Routes_->Cards.Route(server);
    Routes_->Settings.Route(server);
}
