// Reading and matching the list of peers that may connect, without sockets.
#include <gtest/gtest.h>

#include <stdexcept>

#include "net/PeerList.h"

namespace {

TEST(PeerList, ReadsEntriesAndShowsThemAsUnderstood)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {" \t ", ""},
        {"10.0.0.5, 10.0.1.0/24, ::1", "10.0.0.5, 10.0.1.0/24, ::1"},
        {" 10.0.0.5 ,\t::1 ", "10.0.0.5, ::1"},
        {"10.0.0.5/32", "10.0.0.5"},
        {"0.0.0.0/0", "0.0.0.0/0"},
        {"::/0", "::/0"},
        {"FD00:0:0::/64", "fd00::/64"},
        // An IPv4 address written the IPv6 way is that IPv4 address.
        {"::ffff:10.0.0.5", "10.0.0.5"},
        {"::ffff:10.0.1.0/120", "10.0.1.0/24"},
        {"::ffff:0:0/96", "0.0.0.0/0"},
    };
    for (const auto& [text, understood] : cases) {
        const TPeerList list = TPeerList::Parse(text);
        EXPECT_EQ(list.ToString(), understood) << text;
        EXPECT_EQ(list.Empty(), std::string(understood).empty()) << text;
    }
}

TEST(PeerList, RefusesAnEntryItCannotReadAndSaysWhich)
{
    const std::pair<const char*, const char*> cases[] = {
        {"10.0.0.300", "\"10.0.0.300\"不是 IPv4 或 IPv6 地址，也不是带前缀长度的地址"},
        {"10.0.0.5, pms.hotel.lan", "\"pms.hotel.lan\"不是 IPv4 或 IPv6 地址，也不是带前缀长度的地址"},
        // Forms other readers take, and mean something else by: a short address, octal, a zone.
        {"10.0.5", "\"10.0.5\"不是 IPv4 或 IPv6 地址，也不是带前缀长度的地址"},
        {"010.0.0.5", "\"010.0.0.5\"不是 IPv4 或 IPv6 地址，也不是带前缀长度的地址"},
        {"fe80::1%eth0", "\"fe80::1%eth0\"不是 IPv4 或 IPv6 地址，也不是带前缀长度的地址"},
        {"10.0.0.5 10.0.0.6", "\"10.0.0.5 10.0.0.6\"不是 IPv4 或 IPv6 地址，也不是带前缀长度的地址"},
        {"10.0.0.5;10.0.0.6", "\"10.0.0.5;10.0.0.6\"不是 IPv4 或 IPv6 地址，也不是带前缀长度的地址"},
        {"10.0.0.5,", "有一项为空（两个逗号相连，或逗号在开头或结尾）"},
        {"10.0.0.5,, ::1", "有一项为空（两个逗号相连，或逗号在开头或结尾）"},
        {"10.0.0.0/33", "\"10.0.0.0/33\"的前缀长度不是 0 到 32 的整数"},
        {"10.0.0.0/", "\"10.0.0.0/\"的前缀长度不是 0 到 32 的整数"},
        {"10.0.0.0/-0", "\"10.0.0.0/-0\"的前缀长度不是 0 到 32 的整数"},
        {"10.0.0.0/+8", "\"10.0.0.0/+8\"的前缀长度不是 0 到 32 的整数"},
        {"10.0.0.0/8/8", "\"10.0.0.0/8/8\"的前缀长度不是 0 到 32 的整数"},
        {"10.0.0.0/99999999999", "\"10.0.0.0/99999999999\"的前缀长度不是 0 到 32 的整数"},
        {"::/129", "\"::/129\"的前缀长度不是 0 到 128 的整数"},
        {"10.0.1.5/24", "\"10.0.1.5/24\"在前缀长度之后还有地址位；该网段应写作 10.0.1.0/24"},
        {"::ffff:10.0.1.5/120",
         "\"::ffff:10.0.1.5/120\"在前缀长度之后还有地址位；该网段应写作 10.0.1.0/24"},
        {"fd00::1/64", "\"fd00::1/64\"在前缀长度之后还有地址位；该网段应写作 fd00::/64"},
    };
    for (const auto& [text, message] : cases) {
        try {
            TPeerList::Parse(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), message) << text;
        }
    }
}

TEST(PeerList, ContainsItsAddressesAndTheAddressesOfItsRanges)
{
    const TPeerList list = TPeerList::Parse("10.0.0.5, 10.0.1.0/24, 192.168.0.0/23, fd00::/64, ::1");
    const std::pair<const char*, bool> cases[] = {
        {"10.0.0.5", true},
        {"10.0.0.6", false},
        {"10.0.0.4", false},
        {"10.0.1.0", true},
        {"10.0.1.255", true},
        {"10.0.0.255", false},
        {"10.0.2.0", false},
        {"192.168.1.200", true},
        {"192.168.2.1", false},
        // What a dual-stack socket sees of an IPv4 peer.
        {"::ffff:10.0.0.5", true},
        {"::ffff:10.0.1.77", true},
        {"::ffff:10.0.0.6", false},
        {"::10.0.0.5", false},
        {"fd00::abcd", true},
        {"fd00:0:0:1::", false},
        {"::1", true},
        {"::2", false},
        {"127.0.0.1", false},
    };
    for (const auto& [text, contained] : cases)
        EXPECT_EQ(list.Contains(*TIpAddress::Parse(text)), contained) << text;
}

TEST(PeerList, WholeRangesTakeTheirFamilyOnly)
{
    const TPeerList v4 = TPeerList::Parse("0.0.0.0/0");
    EXPECT_TRUE(v4.Contains(*TIpAddress::Parse("203.0.113.9")));
    EXPECT_TRUE(v4.Contains(*TIpAddress::Parse("::ffff:203.0.113.9")));
    EXPECT_FALSE(v4.Contains(*TIpAddress::Parse("::1")));
    const TPeerList v6 = TPeerList::Parse("::/0");
    EXPECT_TRUE(v6.Contains(*TIpAddress::Parse("::1")));
    EXPECT_TRUE(v6.Contains(*TIpAddress::Parse("203.0.113.9")));
}

} // namespace
