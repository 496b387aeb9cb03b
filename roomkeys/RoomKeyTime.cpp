#include "roomkeys/RoomKeyTime.h"

#include <cctype>

#include "base/Clock.h"

namespace {

/// Reads exactly `digits` decimal digits at `at`, moving past them.
std::optional<int> Number(std::string_view text, size_t& at, size_t digits)
{
    if (text.size() < at + digits)
        return std::nullopt;
    int value = 0;
    for (size_t i = 0; i < digits; ++i) {
        const char c = text[at + i];
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    at += digits;
    return value;
}

bool Take(std::string_view text, size_t& at, char c)
{
    if (at >= text.size() || text[at] != c)
        return false;
    ++at;
    return true;
}

/// The offset at `at` to the end, in minutes east of UTC; nullopt when it is none.
std::optional<int> Offset(std::string_view text, size_t at)
{
    if (at == text.size() - 1 && (text[at] == 'Z' || text[at] == 'z'))
        return 0;
    if (at >= text.size() || (text[at] != '+' && text[at] != '-'))
        return std::nullopt;
    const int sign = text[at++] == '-' ? -1 : 1;
    const std::optional<int> hours = Number(text, at, 2);
    std::optional<int> minutes = 0;
    if (at < text.size()) {
        Take(text, at, ':');
        minutes = Number(text, at, 2);
    }
    if (!hours || !minutes || at != text.size() || *hours > 23 || *minutes > 59)
        return std::nullopt;
    return sign * (*hours * 60 + *minutes);
}

} // namespace

std::optional<TDateTime> ParseIsoDateTime(std::string_view text)
{
    TDateTimeParts parts;
    size_t at = 0;
    const auto year = Number(text, at, 4);
    const bool dateRead = year && Take(text, at, '-');
    const auto month = dateRead ? Number(text, at, 2) : std::nullopt;
    const auto day = month && Take(text, at, '-') ? Number(text, at, 2) : std::nullopt;
    const auto hour = day && (Take(text, at, 'T') || Take(text, at, 't')) ? Number(text, at, 2) : std::nullopt;
    const auto minute = hour && Take(text, at, ':') ? Number(text, at, 2) : std::nullopt;
    if (!minute)
        return std::nullopt;
    parts = {*year, *month, *day, *hour, *minute};
    if (Take(text, at, ':')) {
        const auto second = Number(text, at, 2);
        if (!second)
            return std::nullopt;
        parts.Second = *second;
        if (Take(text, at, '.') || Take(text, at, ',')) {
            // Milliseconds from the first three digits of the fraction; further ones do not count.
            size_t digits = 0;
            for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at, ++digits)
                if (digits < 3)
                    parts.Millisecond += (text[at] - '0') * (digits == 0 ? 100 : digits == 1 ? 10 : 1);
            if (digits == 0)
                return std::nullopt;
        }
    }
    const std::optional<TDateTime> written = EncodeDateTime(parts);
    if (!written)
        return std::nullopt;
    if (at == text.size())
        return written;
    const std::optional<int> offset = Offset(text, at);
    if (!offset)
        return std::nullopt;
    return Clock::LocalFromUtc(ShiftMinutesBack(*written, *offset));
}

std::string FormatIsoDateTime(TDateTime value)
{
    std::string text = FormatDateTime(value);
    text[10] = 'T';
    return text;
}
