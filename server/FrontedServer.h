#pragma once

#include <functional>
#include <memory>
#include <string>

#include <httplib.h>

#include "server/HttpFront.h"

/// The server library's server (`TBase`: plain or TLS) with its connections handed to `Take` as
/// it accepts them, instead of to a thread of its own that reads them without an overall bound;
/// `Serve` answers one request from a stream the taker reads within its own bounds.
template <class TBase>
class TFrontedServer : public TBase {
public:
    using TBase::TBase;

    std::function<void(socket_t)> Take;

    bool Serve(httplib::Stream& stream, bool last, bool& closed)
    {
        return this->process_request(stream, last, closed, nullptr);
    }

private:
    bool process_and_close_socket(socket_t socket) override { return Take(socket), true; }
};

/// Runs what the server's accept loop queues at once on that loop: taking a connection only
/// registers it, so the loop never waits for a thread.
class TRunAtOnce : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> task) override { task(); }
    void shutdown() override {}
};

/// A server of the library's kind `TBase` whose connections go to `front` (made later, before the
/// server listens), and `serve`, which answers a request through it.
template <class TBase, class... TArguments>
std::unique_ptr<TFrontedServer<TBase>> FrontedServer(std::unique_ptr<THttpFront>& front, THttpFront::TServe& serve,
                                                     TArguments... arguments)
{
    auto server = std::make_unique<TFrontedServer<TBase>>(arguments...);
    server->Take = [&front](socket_t socket) { front->Take(socket); };
    server->new_task_queue = [] { return new TRunAtOnce; };
    serve = [raw = server.get()](httplib::Stream& stream, bool last, bool& closed) {
        return raw->Serve(stream, last, closed);
    };
    return server;
}

/// TLS 1.2 and later, and of 1.2 only the suites that keep past sessions secret (ECDHE) and
/// authenticate what they encrypt (GCM, ChaCha20-Poly1305); 1.3's suites are all such. Throws
/// std::runtime_error naming `who` when the library refuses them.
void ForwardSecretOnly(SSL_CTX* context, const std::string& who);
