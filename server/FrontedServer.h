#pragma once

#include <functional>

#include <httplib.h>

/// The server library's server (`TBase`: plain or TLS) with its connections handed to `Take` as
/// it accepts them, instead of to a thread of its own that reads them without an overall bound;
/// `Serve` answers one request from a stream the taker reads within its own bounds.
template <class TBase>
class TConsoleServer : public TBase {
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
