#include "tools/lockctl/RoomKeyClient.h"

#include <cctype>

#include <httplib.h>

namespace {

/// `text` safe as one segment of a path: every byte but the unreserved ones percent-encoded, so
/// that a hotel id cannot reach another path.
std::string PathSegment(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string segment;
    for (const unsigned char c : text) {
        if (std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
            segment += static_cast<char>(c);
        } else {
            segment += '%';
            segment += hex[c >> 4];
            segment += hex[c & 0xF];
        }
    }
    return segment;
}

TRoomKeyReply Failure(TRoomKeyReply::TKind kind, std::string problem)
{
    TRoomKeyReply reply;
    reply.Kind = kind;
    reply.Problem = std::move(problem);
    return reply;
}

/// What became of a request that brought no answer.
TRoomKeyReply Unanswered(const std::string& origin, httplib::Error error)
{
    using TKind = TRoomKeyReply::TKind;
    switch (error) {
    case httplib::Error::Connection:
    case httplib::Error::ConnectionTimeout:
    case httplib::Error::BindIPAddress:
        return Failure(TKind::NoConnection, "cannot connect to " + origin);
    case httplib::Error::SSLConnection:
        return Failure(TKind::NoConnection, "no TLS handshake with " + origin + " (is it HTTPS?)");
    case httplib::Error::SSLLoadingCerts:
        return Failure(TKind::NoConnection, "cannot load the trusted certificates (--cacert)");
    case httplib::Error::SSLServerVerification:
        return Failure(TKind::NoConnection,
                       "the certificate of " + origin + " is not trusted or names another host (--cacert)");
    default:
        return Failure(TKind::NoAnswer, "no answer from " + origin + " (" + httplib::to_string(error) + ")"
                                            + (origin.rfind("http://", 0) == 0 ? "; does it take HTTPS only?" : ""));
    }
}

/// A status other than the one expected, with the server's reason where it gave one.
TRoomKeyReply Refusal(const httplib::Response& response, const std::string& what)
{
    std::string problem = what + " answered HTTP " + std::to_string(response.status);
    if (response.status == 401)
        problem += ": the credentials were not accepted";
    else if (response.status == 429)
        problem += ": too many failed attempts from this address, try again in a minute";
    const nlohmann::json body = nlohmann::json::parse(response.body, nullptr, false);
    if (body.is_object() && body.contains("detail") && body["detail"].is_string())
        problem += ": " + body["detail"].get<std::string>();
    TRoomKeyReply reply = Failure(TRoomKeyReply::TKind::Refused, problem);
    reply.HttpStatus = response.status;
    return reply;
}

} // namespace

TRoomKeyClient::TRoomKeyClient(TRoomKeyTarget target)
    : Target_(std::move(target)), Client_(std::make_unique<httplib::Client>(Target_.Origin))
{
    Client_->set_keep_alive(true);
    // The library writes a request's headers and body apart: with Nagle's wait on, the body waits
    // for the server's delayed acknowledgement of the headers, some 40 ms on a kept connection.
    Client_->set_tcp_nodelay(true);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Target_.Timeout).count();
    Client_->set_connection_timeout(seconds);
    Client_->set_read_timeout(seconds);
    Client_->set_write_timeout(seconds);
    if (!Target_.CaFile.empty())
        Client_->set_ca_cert_path(Target_.CaFile);
    Client_->enable_server_certificate_verification(true);
    if (!Target_.User.empty() && !Target_.OAuth)
        Client_->set_basic_auth(Target_.User, Target_.Secret);
}

TRoomKeyClient::~TRoomKeyClient() = default;

std::optional<TRoomKeyReply> TRoomKeyClient::FetchToken()
{
    const std::string path = Target_.PathPrefix + "/oauth/token";
    const httplib::Headers headers = {httplib::make_basic_authentication_header(Target_.User, Target_.Secret)};
    const httplib::Result result =
        Client_->Post(path, headers, "grant_type=client_credentials", "application/x-www-form-urlencoded");
    if (!result)
        return Unanswered(Target_.Origin, result.error());
    if (result->status != 200)
        return Refusal(*result, "the token request");
    const nlohmann::json body = nlohmann::json::parse(result->body, nullptr, false);
    if (!body.is_object() || !body.contains("access_token") || !body["access_token"].is_string()
        || body["access_token"].get<std::string>().empty())
        return Failure(TRoomKeyReply::TKind::Malformed, "the token answer carries no access_token");
    Token_ = body["access_token"].get<std::string>();
    Client_->set_bearer_token_auth(Token_);
    return std::nullopt;
}

TRoomKeyReply TRoomKeyClient::Send(const std::string& body, const std::string& requestId)
{
    const bool fresh = Token_.empty();
    if (Target_.OAuth && fresh)
        if (std::optional<TRoomKeyReply> failed = FetchToken())
            return *failed;
    httplib::Headers headers = {{"x-app-key", Target_.AppKey}};
    if (!requestId.empty())
        headers.emplace("x-request-id", requestId);
    const std::string path =
        Target_.PathPrefix + "/fof/v1/hotels/" + PathSegment(Target_.HotelId) + "/roomKeysOutbound";
    const httplib::Result result = Client_->Post(path, headers, body, "application/json");
    if (result && result->status == 401 && Target_.OAuth && !fresh) {
        // The token has run out (or the server restarted and forgot it): one new one, one more try.
        Token_.clear();
        return Send(body, requestId);
    }
    if (!result)
        return Unanswered(Target_.Origin, result.error());
    if (result->status != 201)
        return Refusal(*result, "the key request");
    TRoomKeyReply reply;
    reply.HttpStatus = result->status;
    reply.Body = nlohmann::ordered_json::parse(result->body, nullptr, false);
    if (reply.Body.is_object() && reply.Body.contains("responseCode") && reply.Body["responseCode"].is_string()) {
        reply.Kind = TRoomKeyReply::TKind::Answered;
        return reply;
    }
    reply.Kind = TRoomKeyReply::TKind::Malformed;
    reply.Problem = "the 201 answer is no JSON object with a responseCode";
    return reply;
}
