#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "net/IpAddress.h"
#include "net/PeerList.h"
#include "net/Poller.h"
#include "net/WakeEvent.h"
#include "server/FrontLimits.h"
#include "server/HttpTransport.h"

namespace httplib {
class Stream;
class ThreadPool;
} // namespace httplib

/// Stands in front of the console's HTTP server. The server's accept hands each connection here:
/// a peer [Access] AllowedPeers refuses, or past the caps in total and per address, is closed
/// unread. The rest are read on one thread with the project's poller until a whole request (head
/// and body) has come within its deadline, and only then given to a serving thread, which answers
/// it and gives the connection back to wait for the next one. So a silent, idle or trickling
/// browser costs a socket and a buffer for a bounded time, never a serving thread; monitors' probes
/// have threads of their own, free while browsers wait on the request lane.
class THttpFront {
public:
    /// Serves one request from `stream` (`last`: close after it), setting `closed` when the
    /// connection must not be kept; false when it failed.
    using TServe = std::function<bool(httplib::Stream& stream, bool last, bool& closed)>;

    /// With `tls`, every connection speaks TLS first.
    THttpFront(TPeerList allowed, SSL_CTX* tls, TServe serve, TFrontLimits limits = {});
    ~THttpFront();
    THttpFront(const THttpFront&) = delete;
    THttpFront& operator=(const THttpFront&) = delete;

    /// Takes a connection the server accepted, on any thread; its owner from now on.
    void Take(TSocketHandle socket);
    /// Closes every connection, the ones being served too, and ends the threads.
    void Stop();

private:
    struct TConnection;
    class TStream;
    using TConnectionPtr = std::shared_ptr<TConnection>;

    void Loop();
    /// Hands a connection to the loop, which reads from it at once.
    void Return(TConnectionPtr connection);
    /// Moves a connection on with what has come: handshake, bytes, a whole request.
    void Advance(TConnectionPtr connection);
    void Dispatch(const TConnectionPtr& connection, bool probe);
    void Serve(TConnectionPtr connection);
    /// Closes the connections past their deadline; how long until the next one is due (-1: none).
    int CloseLate();
    void Forget(const TConnection& connection);

    const TPeerList Allowed_;
    SSL_CTX* const Tls_;
    const TServe Serve_;
    const TFrontLimits Limits_;
    TPoller Poller_;
    TWakeEvent Wake_;
    /// Set at Stop: ends the waits of the serving threads on their sockets.
    TWakeEvent Stopped_;
    std::unique_ptr<httplib::ThreadPool> Browsers_;
    std::unique_ptr<httplib::ThreadPool> Probes_;
    std::thread Thread_;

    std::mutex Mutex_;
    bool Stopping_ = false;
    uint64_t NextKey_ = 1;
    /// Every open connection's address, for the caps, and the sockets being served, for Stop.
    std::multiset<TIpAddress> Open_;
    std::set<TSocketHandle> Serving_;
    /// Told when a connection is no longer served.
    std::condition_variable Idle_;
    /// Connections new or given back, for the loop to take in.
    std::vector<TConnectionPtr> Arrived_;

    /// The loop's own: the connections waiting for their request, by key.
    std::map<uint64_t, TConnectionPtr> Waiting_;
};
