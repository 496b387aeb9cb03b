#include "StateValues.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace hotellock {
namespace {

template <typename T>
bool parseWhole(const char* text, size_t len, T& out)
{
    const auto [end, ec] = std::from_chars(text, text + len, out);
    return ec == std::errc() && end == text + len;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

bool readBool(const char* text, bool fallback)
{
    if (text == nullptr || text[0] == '\0' || text[1] != '\0')
        return fallback;
    return text[0] == '1' ? true : text[0] == '0' ? false : fallback;
}

short readShort(const char* text, short fallback)
{
    short v = 0;
    return text != nullptr && parseWhole(text, std::strlen(text), v) ? v : fallback;
}

std::uint16_t readWord(const char* text)
{
    std::uint16_t v = 0;
    return text != nullptr && parseWhole(text, std::strlen(text), v) ? v : 0;
}

std::uint32_t readMilliseconds(const char* text)
{
    std::uint32_t v = 0;
    return text != nullptr && parseWhole(text, std::strlen(text), v) ? v : 0;
}

std::array<std::uint16_t, 4> readSerial(const char* text)
{
    std::array<std::uint16_t, 4> words{1, 0, 0, 0};
    if (text == nullptr || std::strlen(text) != 8)
        return words;
    for (int word = 0; word < 4; ++word) {
        // word 3 is the first pair of digits
        const char* pair = text + (3 - word) * 2;
        std::uint8_t byte = 0;
        const auto [end, ec] = std::from_chars(pair, pair + 2, byte, 16);
        if (ec != std::errc() || end != pair + 2)
            return {1, 0, 0, 0};
        words[word] = byte;
    }
    return words;
}

bool validTime(const CardTime& t)
{
    const unsigned year = t[0], month = t[1], day = t[2];
    if (year < 1 || year > 9999 || month < 1 || month > 12 || t[3] > 23 || t[4] > 59)
        return false;
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const unsigned days = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
    return day >= 1 && day <= days;
}

std::string formatTime(const CardTime& t)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u", unsigned{t[0]}, unsigned{t[1]},
                  unsigned{t[2]}, unsigned{t[3]}, unsigned{t[4]});
    return buf;
}

std::optional<CardTime> readTime(const char* text)
{
    // "YYYY-MM-DD HH:NN": digits everywhere but these separators.
    static constexpr char kShape[] = "dddd-dd-dd dd:dd";
    if (text == nullptr || std::strlen(text) != sizeof kShape - 1)
        return std::nullopt;
    for (size_t i = 0; i < sizeof kShape - 1; ++i) {
        if (kShape[i] == 'd' ? !isDigit(text[i]) : text[i] != kShape[i])
            return std::nullopt;
    }
    CardTime t{};
    static constexpr size_t kAt[] = {0, 5, 8, 11, 14};
    static constexpr size_t kLen[] = {4, 2, 2, 2, 2};
    for (size_t i = 0; i < t.size(); ++i)
        parseWhole(text + kAt[i], kLen[i], t[i]);
    if (!validTime(t))
        return std::nullopt;
    return t;
}

} // namespace hotellock
