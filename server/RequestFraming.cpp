#include "server/RequestFraming.h"

#include "base/Utf8.h"

TFrameStatus FindRequestEnd(std::string_view received, size_t& length)
{
    const size_t end = received.find('\0');
    if (end == std::string_view::npos)
        return received.size() > MaxRequestBytes ? TFrameStatus::TooLong : TFrameStatus::NeedMore;
    if (end > MaxRequestBytes)
        return TFrameStatus::TooLong;
    length = end;
    return TFrameStatus::Complete;
}

std::string DecodeRequest(std::string_view bytes)
{
    for (size_t i = 0; i < bytes.size();) {
        const size_t length = Utf8CharacterLength(bytes.substr(i));
        if (length == 0)
            return {};
        i += length;
    }
    return std::string(bytes);
}
