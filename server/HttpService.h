#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include <httplib.h>

#include "net/PeerList.h"
#include "server/FrontLimits.h"
#include "settings/HttpServing.h"

class THttpFront;

/// One of the program's HTTP(S) services (the console, the room-key API) on the server library:
/// its connections taken by the bounded front (THttpFront), which reads each request whole within
/// a deadline before a serving thread answers it; its accept loop on a thread of its own.
class THttpService {
public:
    /// Makes the server for `serving`, with `headers` (and HSTS over HTTPS) on every answer;
    /// `name` says which service in errors. Throws std::runtime_error when the certificate or key
    /// cannot be used.
    THttpService(const THttpServing& serving, TPeerList allowed, TFrontLimits limits, httplib::Headers headers,
                 std::string name);
    ~THttpService();
    THttpService(const THttpService&) = delete;
    THttpService& operator=(const THttpService&) = delete;

    /// Where the routes go, before Listen.
    httplib::Server& Server() { return *Server_; }
    /// Binds the address and port (0: a free one) and serves. Throws std::runtime_error when the
    /// port cannot be bound.
    void Listen();
    /// Closes every connection and ends the threads; nothing when not listening.
    void Stop();
    /// The bound port, once listening.
    int Port() const { return Port_; }

private:
    const THttpServing Serving_;
    const std::string Name_;
    std::unique_ptr<httplib::Server> Server_;
    /// Made with the server, stopped before it: its threads answer through the server.
    std::unique_ptr<THttpFront> Front_;
    std::thread Thread_;
    /// Until the server's loop has returned, whether it ran or could not.
    std::shared_ptr<std::atomic<bool>> Looping_;
    int Port_ = 0;
};
