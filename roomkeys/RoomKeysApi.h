#pragma once

#include <chrono>
#include <memory>
#include <stop_token>
#include <string>
#include <utility>

#include "roomkeys/RequestReplay.h"
#include "roomkeys/RoomKeyHandler.h"
#include "roomkeys/RoomKeysAuth.h"
#include "settings/RoomKeysSetting.h"

class TInterfaceRun;
class TLog;
class TWakeEvent;
namespace httplib {
class Request;
class Response;
class Server;
} // namespace httplib

/// The API's routes: the token endpoint and the key requests, each checked (authentication,
/// x-app-key, hotel, body), remembered by its x-request-id, and carried out on the run's lane, or
/// at another desk off it.
class TRoomKeysApi {
public:
    /// The waits end early once `stopping` is requested or `stopped` is set.
    TRoomKeysApi(TInterfaceRun& run, const TRoomKeysSetting& setting, TSteadyClock now, std::stop_token stopping,
                 const TWakeEvent& stopped);

    void Route(httplib::Server& server);

private:
    void Token(const httplib::Request& request, httplib::Response& response);
    void KeyRequest(const httplib::Request& request, httplib::Response& response);
    /// The 201 answer's text for `request`, carried out here or at its desk, and whether it was (not busy).
    std::pair<std::string, bool> CarryOut(const TRoomKeyRequest& request, const std::string& peer);
    /// Answers 401 (with WWW-Authenticate) or 429 for a failed check; false when it passed.
    bool Refused(TRoomKeysAuth::TOutcome outcome, httplib::Response& response);
    void LogRequest(const httplib::Request& request);
    void LogAnswer(const httplib::Request& request, const httplib::Response& response);

    TInterfaceRun& Run_;
    const TRoomKeysSetting& Setting_;
    const std::shared_ptr<TLog> Log_;
    const std::chrono::milliseconds Bound_;
    const std::stop_token Stopping_;
    const TWakeEvent& Stopped_;
    /// Shared with the jobs on the lane, which may end after a stop.
    const std::shared_ptr<const TRoomKeyHandler> Handler_;
    TRoomKeysAuth Auth_;
    TRequestReplay Replay_;
};
