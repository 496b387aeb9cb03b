#include "server/RequestGather.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace {

bool SameWord(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view Trimmed(std::string_view text)
{
    const size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return {};
    return text.substr(start, text.find_last_not_of(" \t\r") + 1 - start);
}

} // namespace

TGathered Gather(std::string_view received, size_t maxHead, size_t maxBody)
{
    TGathered gathered;
    const std::string_view line = received.substr(0, received.find('\n'));
    gathered.Probe = line.starts_with("GET /healthz ") || line.starts_with("GET /metrics ");
    size_t headEnd = received.find("\r\n\r\n");
    headEnd = headEnd == std::string_view::npos ? headEnd : headEnd + 4;
    if (headEnd == std::string_view::npos || headEnd > maxHead) {
        gathered.State = received.size() > maxHead ? TGathered::TState::TooLarge : TGathered::TState::NeedMore;
        return gathered;
    }
    size_t length = 0;
    bool chunked = false;
    std::string_view headers = received.substr(line.size() + 1, headEnd - line.size() - 1);
    while (!headers.empty()) {
        const std::string_view header = headers.substr(0, headers.find('\n'));
        headers.remove_prefix(std::min(headers.size(), header.size() + 1));
        const size_t colon = header.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view name = header.substr(0, colon);
        const std::string_view value = Trimmed(header.substr(colon + 1));
        if (SameWord(name, "Transfer-Encoding"))
            chunked = true;
        else if (SameWord(name, "Content-Length")
                 && std::from_chars(value.data(), value.data() + value.size(), length).ec != std::errc())
            length = maxBody + 1; // not a number: the server answers it
    }
    const bool whole = chunked || length > maxBody || received.size() >= headEnd + length;
    gathered.State = whole ? TGathered::TState::Ready : TGathered::TState::NeedMore;
    return gathered;
}
