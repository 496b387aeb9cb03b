#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/IniFile.h"

/// The text that says a setting cannot be used and nothing listens: it names the file, the section,
/// the key and why.
std::string BadSetting(const std::string& file, std::string_view section, std::string_view key,
                       const std::string& why);

/// A value of a section that cannot be used: its key and why. Thrown while a section is read.
struct TBadSetting {
    const char* Key;
    std::string Why;
};

/// `value` in double quotes, as the errors show it.
std::string Quoted(const std::string& value);

/// The whole number from `min` to `max` that `key` of `section` holds; nullopt when the key is
/// absent or empty. Throws TBadSetting saying that the value is not `what`.
std::optional<int32_t> ReadNumber(const TIniFile& ini, const char* section, const char* key, int32_t min,
                                  int32_t max, const char* what);

/// The file named by `key` of `section`, taken from `optionFile`'s folder when relative; empty when
/// the key is absent or empty. Throws TBadSetting when it cannot be read now (rather than at the
/// first client's handshake).
std::string ReadFileName(const TIniFile& ini, const char* section, const char* key, const std::string& optionFile);

/// Whether `address` (an IP address's text) reaches this machine only: 127.0.0.0/8 or ::1.
bool IsLoopback(const std::string& address);

/// Reads a section of `optionFile` with `readInto(ini, setting)`, which throws TBadSetting for a
/// value it cannot use: then nothing of the section counts (half a setting is worse than none) and
/// the setting's Error says why.
template <typename TSetting, typename TReadInto>
TSetting ReadSection(const std::string& optionFile, const char* section, TReadInto readInto)
{
    const TIniFile ini(optionFile);
    TSetting setting;
    try {
        readInto(ini, setting);
    } catch (const TBadSetting& bad) {
        setting = TSetting{};
        setting.Error = BadSetting(optionFile, section, bad.Key, bad.Why);
    }
    return setting;
}

/// What of the interface kind served the settings depend on.
struct TServedKind {
    /// Whether it drives the encoder, which the FIAS link needs.
    bool Encoder = false;
    /// The key of its TCP port in [SysOption].
    std::string_view PortKey;
};

/// Why the settings cannot be trusted for serving `kind`, so that nothing may listen: Option.ini
/// or Setup.ini there but unreadable (whatever they hold would be replaced by defaults that let
/// everyone in), the [Fias] or [RoomKeys] section unreadable for a kind that drives the encoder,
/// the [Web] section unreadable, or the kind's port in [SysOption] present but not a port. "" when
/// they can.
std::string SettingsProblem(const std::string& optionFile, const std::string& setupFile, const TServedKind& kind);
