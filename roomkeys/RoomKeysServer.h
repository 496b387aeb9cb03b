#pragma once

#include <atomic>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "net/PeerList.h"
#include "net/WakeEvent.h"
#include "server/FrontLimits.h"
#include "server/RunCompanion.h"
#include "server/SteadyClock.h"
#include "settings/RoomKeysSetting.h"

class THttpService;
class TRoomKeysApi;

/// What the room-key API works with beside the run it serves next to.
struct TRoomKeysParts {
    TRoomKeysSetting Setting;
    /// [Access] AllowedPeers: who may connect at all.
    TPeerList AllowedPeers;
    TFrontLimits Limits;
    TSteadyClock Now = std::chrono::steady_clock::now;
};

/// The cloud PMS's room-key API on HTTP(S) beside the interface's listener: its front
/// (THttpFront) reads each request whole within a deadline before a serving thread takes it, and
/// each key request is a job on the run's request lane, waited for at most BusySeconds.
class TRoomKeysServer : public TRunCompanion {
public:
    explicit TRoomKeysServer(TRoomKeysParts parts);
    ~TRoomKeysServer() override;
    TRoomKeysServer(const TRoomKeysServer&) = delete;
    TRoomKeysServer& operator=(const TRoomKeysServer&) = delete;

    /// Binds the setting's address and port (0: a free one) and serves. Throws std::runtime_error
    /// when the certificate or key cannot be used or the port cannot be bound.
    void Start(TInterfaceRun& run) override;
    void Stop() override;
    std::vector<std::string> Lines() const override;
    std::string Unavailable() const override { return "客房钥匙接口无法启动"; }
    std::string State() const override;
    const char* StatusField() const override { return "roomKeys"; }

    /// The bound port, once started.
    int Port() const { return Port_; }

private:
    const TRoomKeysParts Parts_;
    /// While started.
    std::unique_ptr<THttpService> Service_;
    std::unique_ptr<TRoomKeysApi> Api_;
    /// Requested at Stop: ends the waits on the lane; the event ends those on another desk.
    std::stop_source Stopping_;
    TWakeEvent Stopped_;
    /// Read by the console's threads for the status while the run starts.
    std::atomic<int> Port_ = 0;
};
