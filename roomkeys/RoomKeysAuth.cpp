#include "roomkeys/RoomKeysAuth.h"

#include <vector>

#include <sodium.h>

#include "base/AsciiCase.h"
#include "store/AdminPassword.h"

namespace {

/// What follows `scheme` and a space in `authorization`, the scheme in any letter case; none for
/// another scheme.
std::optional<std::string> Credentials(const std::string& authorization, std::string_view scheme)
{
    if (authorization.size() <= scheme.size() || authorization[scheme.size()] != ' '
        || !EqualsIgnoringCase(authorization.substr(0, scheme.size()), scheme))
        return std::nullopt;
    const size_t start = authorization.find_first_not_of(' ', scheme.size());
    return start == std::string::npos ? std::string() : authorization.substr(start);
}

bool SameDigest(const TSecretDigest& a, const TSecretDigest& b)
{
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace

TRoomKeysAuth::TRoomKeysAuth(std::string user, std::string secretHash, TSteadyClock now)
    : User_(DigestOf(user)), SecretHash_(std::move(secretHash)), Throttle_(now), Tokens_(now)
{
}

TRoomKeysAuth::TOutcome TRoomKeysAuth::Check(const std::string& authorization, const std::string& address)
{
    if (!Throttle_.Begin(address))
        return TOutcome::Throttled;
    if (const std::optional<std::string> token = Credentials(authorization, "Bearer"))
        return Throttled(address, Tokens_.Valid(*token));
    return Throttled(address, BasicMatches(authorization));
}

TRoomKeysAuth::TOutcome TRoomKeysAuth::CheckClient(const std::string& authorization, const std::string& clientId,
                                                   const std::string& clientSecret, const std::string& address)
{
    if (!Throttle_.Begin(address))
        return TOutcome::Throttled;
    return Throttled(address, authorization.empty() ? Matches(clientId, clientSecret) : BasicMatches(authorization));
}

TRoomKeysAuth::TOutcome TRoomKeysAuth::Throttled(const std::string& address, bool allowed)
{
    if (!allowed)
        return TOutcome::Refused;
    Throttle_.Succeeded(address);
    return TOutcome::Allowed;
}

bool TRoomKeysAuth::BasicMatches(const std::string& authorization)
{
    const std::optional<std::string> encoded = Credentials(authorization, "Basic");
    if (!encoded || encoded->empty())
        return false;
    std::vector<char> decoded(encoded->size());
    size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(decoded.data()), decoded.size(), encoded->data(),
                          encoded->size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL)
        != 0)
        return false;
    const std::string pair(decoded.data(), length);
    sodium_memzero(decoded.data(), decoded.size());
    const size_t colon = pair.find(':');
    return colon != std::string::npos && Matches(pair.substr(0, colon), pair.substr(colon + 1));
}

bool TRoomKeysAuth::Matches(const std::string& user, const std::string& secret)
{
    // Both checked whatever the first gives, so the time taken does not say which was wrong.
    const bool userMatches = SameDigest(DigestOf(user), User_);
    const TSecretDigest presented = DigestOf(secret);
    {
        std::lock_guard lock(Mutex_);
        if (Verified_ && SameDigest(*Verified_, presented))
            return userMatches;
    }
    if (!AdminPassword::Matches(secret, SecretHash_))
        return false;
    std::lock_guard lock(Mutex_);
    Verified_ = presented;
    return userMatches;
}
