#include "settings/DeskList.h"

#include <optional>
#include <stdexcept>

namespace {

std::string_view Trimmed(std::string_view text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::optional<uint16_t> PortNumber(std::string_view text)
{
    if (text.empty() || text.size() > 5)
        return std::nullopt;
    uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (value < 1 || value > 65535)
        return std::nullopt;
    return static_cast<uint16_t>(value);
}

TDesk ParseEntry(std::string_view entry)
{
    const auto bad = [&](const std::string& why) {
        return std::invalid_argument("\"" + std::string(entry) + "\" " + why);
    };
    const size_t equals = entry.find('=');
    if (equals == std::string_view::npos)
        throw bad("不是 编码器号=地址:端口");
    TDesk desk;
    desk.Id = std::string(Trimmed(entry.substr(0, equals)));
    const std::string_view address = Trimmed(entry.substr(equals + 1));
    const size_t colon = address.rfind(':');
    if (desk.Id.empty() || colon == std::string_view::npos)
        throw bad("不是 编码器号=地址:端口");
    std::string_view host = address.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    else if (host.find(':') != std::string_view::npos)
        throw bad("中的 IPv6 地址要放在方括号里");
    const std::optional<uint16_t> port = PortNumber(address.substr(colon + 1));
    if (host.empty() || !port)
        throw bad("中没有地址或 1 到 65535 之间的端口号");
    desk.Host = std::string(host);
    desk.Port = *port;
    return desk;
}

} // namespace

std::string TDesk::Address() const
{
    const bool ipv6 = Host.find(':') != std::string::npos;
    return (ipv6 ? "[" + Host + "]" : Host) + ":" + std::to_string(Port);
}

std::vector<TDesk> ParseDeskList(std::string_view text)
{
    std::vector<TDesk> desks;
    if (Trimmed(text).empty())
        return desks;
    for (size_t start = 0;;) {
        const size_t comma = text.find(',', start);
        const std::string_view entry = Trimmed(text.substr(start, comma - start));
        TDesk desk = ParseEntry(entry);
        for (const TDesk& listed : desks)
            if (listed.Id == desk.Id)
                throw std::invalid_argument("编码器号 " + desk.Id + " 列出了两次");
        desks.push_back(std::move(desk));
        if (comma == std::string_view::npos)
            return desks;
        start = comma + 1;
    }
}
