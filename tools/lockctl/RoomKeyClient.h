#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace httplib {
class Client;
}

/// Where lockgate's room-key API is and how to reach it as the PMS does.
struct TRoomKeyTarget {
    /// "https://host:port" (or http://, which lockgate serves on loopback only).
    std::string Origin;
    /// A path the hotel's proxy puts in front ("" or "/lockgate"), kept in every request.
    std::string PathPrefix;
    /// The certificates to trust instead of the system's; empty: the system's.
    std::string CaFile;
    std::string HotelId;
    /// No user: no Authorization header at all.
    std::string User;
    std::string Secret;
    /// Fetch a bearer token with User/Secret first instead of sending them with each request.
    bool OAuth = false;
    std::string AppKey;
    /// For the connection and for each wait of an answer.
    std::chrono::milliseconds Timeout{30000};
};

/// How one request ended, from the PMS's side.
struct TRoomKeyReply {
    enum class TKind {
        Answered,     ///< 201 with a JSON object carrying a responseCode
        Refused,      ///< another HTTP status (Problem says which and why)
        NoConnection, ///< refused, unreachable, or the TLS handshake or the certificate failed
        NoAnswer,     ///< connected, but no whole answer within the timeout
        Malformed,    ///< 201, but no JSON object with a responseCode
    };
    TKind Kind = TKind::NoAnswer;
    int HttpStatus = 0;
    /// The 201 answer's fields, in the order the server sent them.
    nlohmann::ordered_json Body;
    std::string Problem;
};

/// The PMS's end of the API: one keep-alive connection, reused request after request.
class TRoomKeyClient {
public:
    explicit TRoomKeyClient(TRoomKeyTarget target);
    ~TRoomKeyClient();
    TRoomKeyClient(const TRoomKeyClient&) = delete;
    TRoomKeyClient& operator=(const TRoomKeyClient&) = delete;

    /// Posts one key request body (with `requestId` as x-request-id unless empty); with OAuth the
    /// first call fetches the token, whose failure is the reply.
    TRoomKeyReply Send(const std::string& body, const std::string& requestId);

private:
    /// The token fetch's failure, or nothing once Token_ holds one.
    std::optional<TRoomKeyReply> FetchToken();

    TRoomKeyTarget Target_;
    std::unique_ptr<httplib::Client> Client_;
    std::string Token_;
};
