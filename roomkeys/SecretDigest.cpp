#include "roomkeys/SecretDigest.h"

#include <stdexcept>

#include <sodium.h>

namespace {

const std::array<uint8_t, crypto_generichash_KEYBYTES>& ProcessKey()
{
    static const std::array<uint8_t, crypto_generichash_KEYBYTES> key = [] {
        if (sodium_init() < 0)
            throw std::runtime_error("libsodium 无法初始化");
        std::array<uint8_t, crypto_generichash_KEYBYTES> made{};
        randombytes_buf(made.data(), made.size());
        return made;
    }();
    return key;
}

} // namespace

TSecretDigest DigestOf(std::string_view text)
{
    const auto& key = ProcessKey();
    TSecretDigest digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                       key.data(), key.size());
    return digest;
}
