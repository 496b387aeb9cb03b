#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "roomkeys/OAuthTokens.h"
#include "roomkeys/SecretDigest.h"
#include "server/LoginThrottle.h"
#include "server/SteadyClock.h"

/// Who may call the API: the PMS's user and secret by HTTP Basic, or a bearer token that
/// POST /oauth/token gave for them. Failures are limited per address (TLoginThrottle).
class TRoomKeysAuth {
public:
    enum class TOutcome { Allowed, Refused, Throttled };

    /// `secretHash`: the secret's Argon2id hash as Option.ini keeps it.
    TRoomKeysAuth(std::string user, std::string secretHash, TSteadyClock now);

    /// Checks an Authorization header (Basic or Bearer) from `address`.
    TOutcome Check(const std::string& authorization, const std::string& address);
    /// Checks OAuth client credentials from `address`: a Basic header, else `clientId` and `clientSecret`.
    TOutcome CheckClient(const std::string& authorization, const std::string& clientId,
                         const std::string& clientSecret, const std::string& address);
    /// A new bearer token.
    std::string IssueToken() { return Tokens_.Issue(); }

private:
    /// Whether `authorization` is Basic and names the user and the secret.
    bool BasicMatches(const std::string& authorization);
    bool Matches(const std::string& user, const std::string& secret);
    TOutcome Throttled(const std::string& address, bool allowed);

    const TSecretDigest User_;
    const std::string SecretHash_;
    TLoginThrottle Throttle_;
    TOAuthTokens Tokens_;
    std::mutex Mutex_;
    /// The digest of the last secret that matched: the hash takes a good part of a second, and a
    /// PMS sends Basic with every request.
    std::optional<TSecretDigest> Verified_;
};
