#include "web/WebConsole.h"

#include <httplib.h>

#include "server/HttpService.h"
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
    Service_ = std::make_unique<THttpService>(Parts_.Setting, Parts_.AllowedPeers, Parts_.Limits,
                                              httplib::Headers{{"Content-Security-Policy",
                                                                "default-src 'self'; frame-ancestors 'none'"},
                                                               {"X-Content-Type-Options", "nosniff"},
                                                               {"Referrer-Policy", "no-referrer"},
                                                               {"Cache-Control", "no-store"}},
                                              "网页控制台");
    Stopping_ = std::stop_source();
    Route(run);
    Service_->Listen();
    Port_ = Service_->Port();
}

void TWebConsole::Stop()
{
    if (!Service_)
        return;
    // Browsers waiting on the lane are answered at once; their jobs not yet begun never run.
    Stopping_.request_stop();
    Service_->Stop();
    Service_.reset();
}

std::vector<std::string> TWebConsole::Lines() const
{
    std::vector<std::string> lines{"网页控制台: " + Parts_.Setting.Address(Port_) + "/"};
    if (Parts_.Setting.PasswordsInClear())
        lines.push_back(ClearTextWarning);
    return lines;
}

void TWebConsole::Route(TInterfaceRun& run)
{
    httplib::Server& server = Service_->Server();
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
