#include "server/HttpService.h"

#include <chrono>
#include <stdexcept>

#include "net/SocketOptions.h"
#include "server/FrontedServer.h"
#include "server/HttpFront.h"

THttpService::THttpService(const THttpServing& serving, TPeerList allowed, TFrontLimits limits,
                           httplib::Headers headers, std::string name)
    : Serving_(serving), Name_(std::move(name))
{
    THttpFront::TServe serve;
    SSL_CTX* tls = nullptr;
    if (serving.Https()) {
        auto server =
            FrontedServer<httplib::SSLServer>(Front_, serve, serving.CertFile.c_str(), serving.KeyFile.c_str());
        if (!server->is_valid())
            throw std::runtime_error(Name_ + "无法使用证书 " + serving.CertFile + " 和私钥 " + serving.KeyFile);
        tls = server->ssl_context();
        ForwardSecretOnly(tls, Name_);
        Server_ = std::move(server);
        headers.emplace("Strict-Transport-Security", "max-age=31536000");
    } else {
        Server_ = FrontedServer<httplib::Server>(Front_, serve);
    }
    Front_ = std::make_unique<THttpFront>(std::move(allowed), tls, std::move(serve), limits);
    Server_->set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(limits.Idle).count());
    Server_->set_payload_max_length(limits.MaxBody);
    // On Windows the library's accept loop polls with this as its timeout: without one it spins a core.
    Server_->set_idle_interval(0, 100000);
    // Address reuse, so that a restart binds at once; not the library's default port sharing, which
    // would let a second server bind the same port and take half of the clients.
    Server_->set_socket_options([](int socket) { ReuseAddress(socket); });
    Server_->set_default_headers(std::move(headers));
}

THttpService::~THttpService()
{
    Stop();
}

void THttpService::Listen()
{
    Port_ = Serving_.Port == 0 ? Server_->bind_to_any_port(Serving_.ListenAddress)
                               : (Server_->bind_to_port(Serving_.ListenAddress, Serving_.Port) ? Serving_.Port : -1);
    if (Port_ <= 0)
        throw std::runtime_error(Name_ + "端口 " + std::to_string(Serving_.Port) + " 无法使用（"
                                 + Serving_.ListenAddress + "）");
    Looping_ = std::make_shared<std::atomic<bool>>(true);
    Thread_ = std::thread([server = Server_.get(), looping = Looping_] {
        server->listen_after_bind();
        *looping = false;
    });
}

void THttpService::Stop()
{
    if (!Thread_.joinable())
        return;
    // The library loses a stop that comes before its loop runs, and then accepts for ever: wait
    // until it runs (or has ended by itself) before asking.
    while (!Server_->is_running() && *Looping_)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Server_->stop();
    Thread_.join();
    Front_.reset();
}
