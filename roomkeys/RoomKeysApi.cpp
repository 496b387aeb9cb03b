#include "roomkeys/RoomKeysApi.h"

#include <atomic>
#include <exception>
#include <optional>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "base/AsciiCase.h"
#include "base/Log.h"
#include "cards/RequestLog.h"
#include "server/InterfaceRun.h"
#include "server/LaneJob.h"
#include "server/Listener.h"

namespace {

constexpr const char* JsonType = "application/json";
constexpr const char* KeysPath = R"(/fof/v1/hotels/([^/]+)/roomKeysOutbound)";

/// An answer in the API's error form.
void Problem(httplib::Response& response, int status, const std::string& errorCode, const std::string& detail)
{
    const char* title = status == 400   ? "Bad Request"
                        : status == 401 ? "Unauthorized"
                        : status == 404 ? "Not Found"
                        : status == 429 ? "Too Many Requests"
                                        : "Internal Server Error";
    response.status = status;
    response.set_content(nlohmann::json{{"type", "about:blank"},
                                        {"title", title},
                                        {"status", status},
                                        {"detail", detail},
                                        {"o:errorCode", errorCode}}
                             .dump(),
                         JsonType);
}

} // namespace

TRoomKeysApi::TRoomKeysApi(TInterfaceRun& run, const TRoomKeysSetting& setting, TSteadyClock now,
                           std::stop_token stopping, const TWakeEvent& stopped)
    : Run_(run), Setting_(setting), Log_(run.Context().Log), Bound_(std::chrono::seconds(setting.BusySeconds)),
      Stopping_(std::move(stopping)), Stopped_(stopped),
      Handler_(std::make_shared<const TRoomKeyHandler>(run.Context(), setting.EncoderId, setting.Desks)),
      Auth_(setting.User, setting.SecretHash, now), Replay_(now)
{
}

void TRoomKeysApi::Route(httplib::Server& server)
{
    server.Post("/oauth/token",
                [this](const httplib::Request& request, httplib::Response& response) { Token(request, response); });
    server.Post(KeysPath, [this](const httplib::Request& request, httplib::Response& response) {
        KeyRequest(request, response);
    });
    server.set_post_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) { LogAnswer(request, response); });
    server.set_error_handler([this](const httplib::Request& request, httplib::Response& response) {
        LogRequest(request);
        if (response.body.empty())
            Problem(response, response.status, "NOT_FOUND", "no such resource");
    });
    server.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr failure) {
        std::string what = "unknown";
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            what = e.what();
        }
        Problem(response, 500, "INTERNAL_ERROR", what);
    });
}

bool TRoomKeysApi::Refused(TRoomKeysAuth::TOutcome outcome, httplib::Response& response)
{
    if (outcome == TRoomKeysAuth::TOutcome::Allowed)
        return false;
    if (outcome == TRoomKeysAuth::TOutcome::Throttled) {
        response.set_header("Retry-After", "60");
        Problem(response, 429, "TOO_MANY_FAILURES", "too many failed authentications from this address");
    } else {
        response.set_header("WWW-Authenticate", R"(Basic realm="lockgate", charset="UTF-8", Bearer realm="lockgate")");
        Problem(response, 401, "UNAUTHORIZED", "the user and secret or the token are not valid");
    }
    return true;
}

void TRoomKeysApi::Token(const httplib::Request& request, httplib::Response& response)
{
    LogRequest(request);
    const auto outcome =
        Auth_.CheckClient(request.get_header_value("Authorization"), request.get_param_value("client_id"),
                          request.get_param_value("client_secret"), request.remote_addr);
    if (Refused(outcome, response))
        return;
    if (request.get_param_value("grant_type") != "client_credentials") {
        response.status = 400;
        response.set_content(R"({"error":"unsupported_grant_type"})", JsonType);
        return;
    }
    response.set_content(nlohmann::json{{"access_token", Auth_.IssueToken()},
                                        {"token_type", "Bearer"},
                                        {"expires_in", TOAuthTokens::Lifetime.count()}}
                             .dump(),
                         JsonType);
}

void TRoomKeysApi::KeyRequest(const httplib::Request& request, httplib::Response& response)
{
    LogRequest(request);
    if (Refused(Auth_.Check(request.get_header_value("Authorization"), request.remote_addr), response))
        return;
    if (request.get_header_value("x-app-key").empty())
        return Problem(response, 400, "MISSING_APP_KEY", "the x-app-key header is required");
    const std::string hotel = request.matches[1];
    if (Setting_.HotelId && hotel != *Setting_.HotelId)
        return Problem(response, 404, "HOTEL_NOT_FOUND", "hotel " + hotel + " is not served here");
    std::optional<TRoomKeyRequest> keyRequest;
    try {
        keyRequest = ReadRoomKeyRequest(request.body);
    } catch (const TRoomKeyBodyError& e) {
        return Problem(response, 400, "INVALID_BODY", e.what());
    }
    response.status = 201;
    const std::string id = request.get_header_value("x-request-id");
    if (id.empty())
        return response.set_content(CarryOut(*keyRequest, request.remote_addr).first, JsonType);
    const TRequestReplay::TClaim claim = Replay_.Claim(id, Bound_);
    if (!claim.Mine)
        return response.set_content(claim.Answer ? *claim.Answer : Handler_->Busy(*keyRequest), JsonType);
    std::pair<std::string, bool> answer;
    try {
        answer = CarryOut(*keyRequest, request.remote_addr);
    } catch (...) {
        Replay_.Forget(id);
        throw;
    }
    // A busy answer did nothing: the PMS's retry may carry the request out.
    if (answer.second)
        Replay_.Remember(id, answer.first);
    else
        Replay_.Forget(id);
    response.set_content(answer.first, JsonType);
}

std::pair<std::string, bool> TRoomKeysApi::CarryOut(const TRoomKeyRequest& request, const std::string& peer)
{
    if (Handler_->AtAnotherDesk(request)) {
        // Another desk's encoder: the wait is on the network, never on the lane.
        const auto started = std::chrono::steady_clock::now();
        TRequestNote note;
        std::string answer = Handler_->Handle(request, note, Bound_, &Stopped_);
        note.Peer = peer;
        Run_.Listener().Note(std::move(note), std::chrono::steady_clock::now() - started);
        return {std::move(answer), true};
    }
    // Set once the job has begun: from then on it is no longer waiting for the encoder, and its
    // answer, not a busy one, says what the card now holds.
    auto begun = std::make_shared<std::atomic<bool>>(false);
    auto job = std::make_shared<TLaneJob>(
        [handler = Handler_, request, bound = Bound_, begun](TRequestNote& note) {
            *begun = true;
            return handler->Handle(request, note, bound);
        },
        peer);
    Run_.Listener().Carry(job);
    // Given up before it began, the job never runs: the busy answer stays true.
    std::optional<std::string> answer = job->Wait(Stopping_, Bound_);
    if (!answer && *begun)
        answer = job->Wait(Stopping_);
    if (answer)
        return {std::move(*answer), true};
    return {Handler_->Busy(request), false};
}

void TRoomKeysApi::LogRequest(const httplib::Request& request)
{
    std::string text = request.method + " " + request.path + "\n";
    for (const auto& [name, value] : request.headers)
        // The library's own entries for the addresses are not headers.
        if (!EqualsIgnoringCase(name, "Authorization") && !name.starts_with("REMOTE_") && !name.starts_with("LOCAL_"))
            text += name + ": " + value + "\n";
    // A token request's body carries the client secret.
    text += "\n" + (request.path == "/oauth/token" ? std::string("（正文不记录）") : request.body);
    LogReceivedRequest(*Log_, text);
}

void TRoomKeysApi::LogAnswer(const httplib::Request& request, const httplib::Response& response)
{
    // The token answer is itself a credential.
    const bool secret = request.path == "/oauth/token" && response.status == 200;
    Log_->WriteLine("客房钥匙接口应答 " + request.remote_addr + "：" + std::to_string(response.status) + " "
                    + (secret ? std::string("（令牌不记录）") : response.body));
}
