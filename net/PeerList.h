#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "net/IpAddress.h"

/// The peers that may connect: IPv4 and IPv6 addresses and ranges (address/prefix length). An IPv4
/// entry also covers the peer's IPv6-mapped form.
class TPeerList {
public:
    /// Parses a comma-separated list ("10.0.0.5, 10.0.1.0/24, ::1"); blanks around entries do not
    /// count, and a blank text gives the empty list. Throws std::invalid_argument saying which
    /// entry is wrong and how.
    static TPeerList Parse(std::string_view text);

    bool Empty() const { return Ranges_.empty(); }
    bool Contains(const TIpAddress& address) const;
    /// The entries as understood, comma-separated ("10.0.0.5, 10.0.1.0/24, ::1").
    std::string ToString() const;

private:
    struct TRange {
        TIpAddress Network;
        /// Of the 128 bits of the mapped form: an IPv4 /24 is 120.
        int Bits;
    };
    static TRange ParseEntry(std::string_view entry);
    /// An IPv4 range in IPv4 notation ("10.0.1.0/24"), a single address without a prefix length.
    static std::string RangeText(const TRange& range);

    std::vector<TRange> Ranges_;
};
