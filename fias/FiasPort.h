#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "cards/CardOperations.h"
#include "fias/FiasReplacements.h"
#include "net/Poller.h"
#include "net/Socket.h"
#include "net/WakeEvent.h"
#include "server/RunCompanion.h"
#include "settings/FiasSetting.h"

class TFiasKeyHandler;
class TFiasLink;
class TListener;
class TPeerAccess;
struct TFiasRecord;

/// The FIAS key link, beside the interface's listener: listens for the PMS or connects to it, one
/// connection at a time, on a thread of its own, and carries the link's key requests on the
/// listener's request lane, each answer sent once its records are durable and before anything
/// later on the link.
class TFiasPort : public TRunCompanion {
public:
    /// Server: replacements of the linked PMS are told and paced on `clock` (see TFiasReplacements).
    explicit TFiasPort(const TFiasSetting& setting, TFiasReplacements::TClock clock = std::chrono::steady_clock::now);
    ~TFiasPort() override;
    TFiasPort(const TFiasPort&) = delete;
    TFiasPort& operator=(const TFiasPort&) = delete;

    /// Key requests are carried out over the run's context on its lane. Server: binds the run's
    /// listen address (throws std::runtime_error as the listener does) and admits the peers its
    /// access setting admits, then waits for the PMS; client: starts connecting. Linking and losing
    /// the link go to the context's log and to the run's output, from the link's thread.
    void Start(TInterfaceRun& run) override;
    /// Ends the link (LE, then close) and the thread.
    void Stop() override;
    std::vector<std::string> Lines() const override;
    std::string Unavailable() const override;
    /// The link's mode and address, and whether a PMS is linked, for the operator.
    std::string State() const override;
    const char* StatusField() const override { return "fias"; }

private:
    void Run();
    /// Server: the next PMS the access list admits; none once stopping.
    TSocket Accept();
    /// Server: a PMS waiting in the backlog, when the access list admits it.
    TSocket AcceptOne();
    /// Client: a connection to the PMS; none when it fails (the log says why) or once stopping.
    TSocket Connect();
    /// A PMS that replaced the linked one, and whether that was counted rather than told.
    struct TReplacement {
        TSocket Peer;
        bool Counted = false;
    };
    /// Serves the link over `peer` until it ends, telling it began unless `counted`. Gives the
    /// connection of a PMS that replaced it.
    TReplacement Serve(TSocket peer, bool counted);
    /// Server: watches the listening socket for a PMS to replace the linked one, or not.
    void WatchForReplacement(bool watch);
    /// Sends all of `bytes`; false when the peer has gone, does not take them in time, or a stop came.
    bool Send(const TSocket& peer, const std::string& bytes);
    /// The KA for `request`, carried out on the lane, or here for another desk; none when the lane
    /// closed or a stop came.
    std::optional<TFiasRecord> Carry(const TFiasRecord& request);
    /// Waits up to `timeoutMs` (-1: without limit) for a stop; true when one came.
    bool StopWithin(int timeoutMs);
    void SetLinked(const std::string& peer);
    /// Logs and reports a line of the link's own.
    void Tell(const std::string& line);

    const TFiasSetting Setting_;
    /// From the run, at Start.
    TCardContext Context_;
    TListener* Lane_ = nullptr;
    std::shared_ptr<TPeerAccess> Access_;
    std::function<void(const std::string&)> Report_;
    std::shared_ptr<TFiasKeyHandler> Handler_;
    TWakeEvent StopEvent_;
    /// The link's thread waits here: on the stop, the PMS and (server) the listening socket.
    TPoller Poller_;
    /// Requested with StopEvent_: ends a wait for a key request's answer.
    std::stop_source Stopping_;
    /// Server only.
    TSocket Listening_;
    uint16_t Port_ = 0;
    std::thread Thread_;
    /// The last reason a connection to the PMS failed: told once, not at every retry.
    std::string LastFailure_;
    TFiasReplacements Replacements_;

    mutable std::mutex StateMutex_;
    /// The linked PMS's address; empty when none is linked.
    std::string Linked_;
};
