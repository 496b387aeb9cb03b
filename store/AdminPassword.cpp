#include "store/AdminPassword.h"

#include <stdexcept>

#include <sodium.h>

namespace {

void InitSodium()
{
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw std::runtime_error("libsodium could not be initialised");
}

bool IsBlank(char c)
{
    return static_cast<unsigned char>(c) <= ' ';
}

} // namespace

std::string AdminPassword::Trim(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

bool AdminPassword::IsHashed(std::string_view stored)
{
    return stored.starts_with(HashMarker);
}

std::string AdminPassword::Hash(std::string_view entry)
{
    InitSodium();
    const std::string password = Trim(entry);
    char hashed[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(hashed, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        throw std::runtime_error("Not enough memory to hash the password");
    return hashed;
}

bool AdminPassword::Matches(std::string_view entry, const std::optional<std::string>& stored)
{
    if (!stored)
        return false;
    InitSodium();
    const std::string password = Trim(entry);
    if (IsHashed(*stored))
        return crypto_pwhash_str_verify(stored->c_str(), password.data(), password.size()) == 0;
    // Constant time, so the time taken tells nothing of how much of a plain password was right.
    return password.size() == stored->size() && sodium_memcmp(password.data(), stored->data(), password.size()) == 0;
}
