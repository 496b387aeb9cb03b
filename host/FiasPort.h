#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/Descriptor.h"
#include "host/FiasSetting.h"
#include "protocol/CardOperations.h"

class TFiasKeyHandler;
class TFiasLink;
class TListener;
class TPeerAccess;
struct TFiasRecord;

/// The FIAS key link's network side: listens for the PMS or connects to it, one connection at a
/// time, on a thread of its own, and carries the link's key requests on the listener's request
/// lane, each answer sent once its records are durable and before anything later on the link.
class TFiasPort {
public:
    /// Key requests are carried out over `context` on `lane`, which must be listening. Server:
    /// binds `listenAddress` (empty: every local IPv4 address) and admits the peers `access`
    /// admits (none: every peer). Linking and losing the link go to the context's log and to
    /// `report`, from the link's thread.
    TFiasPort(const TFiasSetting& setting, const TCardContext& context, TListener& lane, std::string listenAddress,
              std::shared_ptr<TPeerAccess> access, std::function<void(const std::string&)> report);
    ~TFiasPort();
    TFiasPort(const TFiasPort&) = delete;
    TFiasPort& operator=(const TFiasPort&) = delete;

    /// Server: binds the port (throws std::runtime_error as the listener does) and waits for the
    /// PMS; client: starts connecting.
    void Start();
    /// Ends the link (LE, then close) and the thread.
    void Stop();

    /// The link's mode and address, and whether a PMS is linked, for the operator.
    std::string State() const;
    /// Server: the bound port.
    uint16_t Port() const { return Port_; }

private:
    void Run();
    /// Server: the next PMS the access list admits; none (-1) once stopping.
    TDescriptor Accept();
    /// Server: a PMS waiting in the backlog, when the access list admits it.
    TDescriptor AcceptOne();
    /// Client: a connection to the PMS; none (-1) when it fails (the log says why) or once stopping.
    TDescriptor Connect();
    /// Serves the link over `peer` until it ends. Gives the connection of a PMS that replaced it.
    TDescriptor Serve(TDescriptor peer);
    /// Sends all of `bytes`; false when the peer has gone, does not take them in time, or a stop came.
    bool Send(int fd, const std::string& bytes);
    /// The KA for `request`, carried out on the lane; none when the lane closed or a stop came.
    std::optional<TFiasRecord> Carry(const TFiasRecord& request);
    /// Waits up to `timeoutMs` (-1: without limit) for a stop; true when one came.
    bool StopWithin(int timeoutMs);
    void SetLinked(const std::string& peer);
    /// Logs and reports a line of the link's own.
    void Tell(const std::string& line);

    const TFiasSetting Setting_;
    const TCardContext Context_;
    TListener& Lane_;
    const std::string ListenAddress_;
    const std::shared_ptr<TPeerAccess> Access_;
    const std::function<void(const std::string&)> Report_;
    const std::shared_ptr<TFiasKeyHandler> Handler_;
    TDescriptor StopEvent_;
    /// Server only.
    TDescriptor Listening_{-1};
    uint16_t Port_ = 0;
    std::thread Thread_;
    /// The last reason a connection to the PMS failed: told once, not at every retry.
    std::string LastFailure_;

    mutable std::mutex StateMutex_;
    /// The linked PMS's address; empty when none is linked.
    std::string Linked_;
};
