// Reading and matching the list of peers that may connect, without sockets.
#include <gtest/gtest.h>

#include <stdexcept>

#include "host/PeerList.h"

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
        {"10.0.0.300", "\"10.0.0.300\" is not an IPv4 or IPv6 address, nor one with a prefix length"},
        {"10.0.0.5, pms.hotel.lan", "\"pms.hotel.lan\" is not an IPv4 or IPv6 address, nor one with a prefix length"},
        // Forms other readers take, and mean something else by: a short address, octal, a zone.
        {"10.0.5", "\"10.0.5\" is not an IPv4 or IPv6 address, nor one with a prefix length"},
        {"010.0.0.5", "\"010.0.0.5\" is not an IPv4 or IPv6 address, nor one with a prefix length"},
        {"fe80::1%eth0", "\"fe80::1%eth0\" is not an IPv4 or IPv6 address, nor one with a prefix length"},
        {"10.0.0.5 10.0.0.6", "\"10.0.0.5 10.0.0.6\" is not an IPv4 or IPv6 address, nor one with a prefix length"},
        {"10.0.0.5;10.0.0.6", "\"10.0.0.5;10.0.0.6\" is not an IPv4 or IPv6 address, nor one with a prefix length"},
        {"10.0.0.5,", "an entry is empty (two commas in a row, or one at an end)"},
        {"10.0.0.5,, ::1", "an entry is empty (two commas in a row, or one at an end)"},
        {"10.0.0.0/33", "\"10.0.0.0/33\" has a prefix length that is not a whole number from 0 to 32"},
        {"10.0.0.0/", "\"10.0.0.0/\" has a prefix length that is not a whole number from 0 to 32"},
        {"10.0.0.0/-0", "\"10.0.0.0/-0\" has a prefix length that is not a whole number from 0 to 32"},
        {"10.0.0.0/+8", "\"10.0.0.0/+8\" has a prefix length that is not a whole number from 0 to 32"},
        {"10.0.0.0/8/8", "\"10.0.0.0/8/8\" has a prefix length that is not a whole number from 0 to 32"},
        {"10.0.0.0/99999999999", "\"10.0.0.0/99999999999\" has a prefix length that is not a whole number from 0 to 32"},
        {"::/129", "\"::/129\" has a prefix length that is not a whole number from 0 to 128"},
        {"10.0.1.5/24", "\"10.0.1.5/24\" has address bits set after its prefix length; the range is 10.0.1.0/24"},
        {"::ffff:10.0.1.5/120",
         "\"::ffff:10.0.1.5/120\" has address bits set after its prefix length; the range is 10.0.1.0/24"},
        {"fd00::1/64", "\"fd00::1/64\" has address bits set after its prefix length; the range is fd00::/64"},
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
