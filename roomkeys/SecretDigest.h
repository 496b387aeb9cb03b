#pragma once

#include <array>
#include <cstdint>
#include <string_view>

/// A keyed BLAKE2b digest of a secret, the key random for the process: what the API keeps in
/// memory of tokens and request ids instead of the texts, so a lookup compares digests and no
/// secret stays readable in a dump.
using TSecretDigest = std::array<uint8_t, 32>;

/// The digest of `text` under the process's key. Throws std::runtime_error when libsodium cannot start.
TSecretDigest DigestOf(std::string_view text);
