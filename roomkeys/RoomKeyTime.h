#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/DateTime.h"

/// An ISO 8601 date-time, "2026-11-03T14:00", with seconds and a fraction if given, as local time:
/// one with "Z" or an offset ("+08:00", "-0500", "+08") converted by the system's time zone, one
/// without taken as local already. nullopt for anything else, a date alone included: a stay's end
/// without a time of day could end it hours early.
std::optional<TDateTime> ParseIsoDateTime(std::string_view text);

/// "2026-11-03T14:00:00": local, without an offset.
std::string FormatIsoDateTime(TDateTime value);
