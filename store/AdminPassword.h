#pragma once

#include <optional>
#include <string>
#include <string_view>

/// The administrator password as Option.ini keeps it: hashed (a libsodium Argon2id string, which
/// begins with HashMarker) or, as older installations wrote it, plain.
namespace AdminPassword {

inline constexpr std::string_view HashMarker = "$argon2id$";

/// `text` without the characters at either end whose code is that of the space or lower.
std::string Trim(std::string_view text);

/// Whether a stored value is the hashed form; any other value is a plain password.
bool IsHashed(std::string_view stored);

/// The hashed form of the trimmed `entry`, with a fresh salt. Slow by design (a good part of a
/// second). Throws std::runtime_error when libsodium cannot start or the memory is not there.
std::string Hash(std::string_view entry);

/// Whether the trimmed `entry` is the password stored as `stored`; with no stored password at
/// all, nothing matches.
bool Matches(std::string_view entry, const std::optional<std::string>& stored);

} // namespace AdminPassword
