#include "net/PeerList.h"

#include <charconv>
#include <stdexcept>

namespace {

constexpr int V4MappedBits = 96;

std::string_view Trimmed(std::string_view text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string Quoted(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

} // namespace

TPeerList TPeerList::Parse(std::string_view text)
{
    TPeerList list;
    if (Trimmed(text).empty())
        return list;
    for (size_t start = 0;;) {
        const size_t comma = text.find(',', start);
        list.Ranges_.push_back(ParseEntry(Trimmed(text.substr(start, comma - start))));
        if (comma == std::string_view::npos)
            return list;
        start = comma + 1;
    }
}

TPeerList::TRange TPeerList::ParseEntry(std::string_view entry)
{
    if (entry.empty())
        throw std::invalid_argument("有一项为空（两个逗号相连，或逗号在开头或结尾）");
    const size_t slash = entry.find('/');
    const std::string_view addressText = entry.substr(0, slash);
    const std::optional<TIpAddress> address = TIpAddress::Parse(addressText);
    if (!address)
        throw std::invalid_argument(Quoted(entry) + "不是 IPv4 或 IPv6 地址，也不是带前缀长度的地址");
    // The notation decides the width of the prefix: "::ffff:10.0.0.0/120" is the range of 10.0.0.0/24.
    const bool v4Notation = addressText.find(':') == std::string_view::npos;
    const int width = v4Notation ? 32 : 128;
    int prefix = width;
    if (slash != std::string_view::npos) {
        const std::string_view digits = entry.substr(slash + 1);
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), prefix);
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos
            || error != std::errc() || prefix > width)
            throw std::invalid_argument(Quoted(entry) + "的前缀长度不是 0 到 "
                                        + std::to_string(width) + " 的整数");
    }
    TRange range{*address, (v4Notation ? V4MappedBits : 0) + prefix};
    range.Network = address->Masked(range.Bits);
    // "10.0.1.5/24" could mean the network or a typing error in the address: ask rather than guess.
    if (range.Network != *address)
        throw std::invalid_argument(Quoted(entry) + "在前缀长度之后还有地址位；该网段应写作 "
                                    + RangeText(range));
    return range;
}

bool TPeerList::Contains(const TIpAddress& address) const
{
    for (const TRange& range : Ranges_)
        if (address.Masked(range.Bits) == range.Network)
            return true;
    return false;
}

std::string TPeerList::ToString() const
{
    std::string text;
    for (const TRange& range : Ranges_) {
        if (!text.empty())
            text += ", ";
        text += RangeText(range);
    }
    return text;
}

std::string TPeerList::RangeText(const TRange& range)
{
    std::string text = range.Network.ToString();
    const bool v4 = range.Network.IsV4() && range.Bits >= V4MappedBits;
    if (range.Bits != 128)
        text += "/" + std::to_string(v4 ? range.Bits - V4MappedBits : range.Bits);
    return text;
}
