/*
 * Checks which sources count as being on an interface's own link, and which of those are also
 * accepted as mDNS senders. Each table row goes through both source_matches_interface and
 * accept_mdns_source, so a failing row shows whether the link rule or the port rule changed. Rows
 * on the right link but with another port expect true from the first and false from the second.
 */
#include "wireless/discovery/mdns_source_check.hpp"

#include <gtest/gtest.h>

namespace tessaline::discovery {
namespace {

// Bytes between the leading ones and the last stay zero, so v6({0xfe, 0x80}, 9) is fe80::9. At
// most 16 leading bytes fit.
IpAddress v6(std::initializer_list<std::uint8_t> leading, std::uint8_t last) {
  std::array<std::uint8_t, 16> bytes{};
  std::copy(leading.begin(), leading.end(), bytes.begin());
  bytes[15] = last;
  return IpAddress::v6(bytes);
}

const NetworkInterface ipv4_interface{SocketAddress::v4(IpAddress::v4(10, 0, 0, 5), 0), 24, 4, 0};
// Taken literally, a zero prefix would cover every IPv4 address. The PrefixLengthZero row expects
// it to match none.
const NetworkInterface ipv4_without_prefix{SocketAddress::v4(IpAddress::v4(10, 0, 0, 5), 0), 0, 4, 0};
// Scope and indexes are all 12, so a source with the same fe80:: prefix but scope 7 belongs to
// another link.
const NetworkInterface ipv6_interface{SocketAddress::v6(v6({0xfe, 0x80}, 0x05), 0, 0, 12), 64, 12, 12};

struct SourceCase {
  const char* name;
  NetworkInterface interface;
  SocketAddress source;
  bool on_link;  // source_matches_interface
  bool accepted; // also from the mDNS port
};
void PrintTo(const SourceCase& c, std::ostream* out) { *out << c.name; }

class SourceCheck : public ::testing::TestWithParam<SourceCase> {};

TEST_P(SourceCheck, AcceptsOnlyTheInterfacesLinkAndPort) {
  const auto& param = GetParam();
  EXPECT_EQ(source_matches_interface(param.interface, param.source), param.on_link);
  EXPECT_EQ(accept_mdns_source(param.interface, param.source), param.accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SourceCheck,
    ::testing::Values(
        SourceCase{"InsideTheSubnet", ipv4_interface, SocketAddress::v4(IpAddress::v4(10, 0, 0, 9), 5353), true, true},
        SourceCase{"OutsideTheSubnet", ipv4_interface, SocketAddress::v4(IpAddress::v4(10, 0, 1, 9), 5353), false,
                   false},
        SourceCase{"FromPort53", ipv4_interface, SocketAddress::v4(IpAddress::v4(10, 0, 0, 9), 53), true, false},
        SourceCase{"FromPort5354", ipv4_interface, SocketAddress::v4(IpAddress::v4(10, 0, 0, 9), 5354), true, false},
        SourceCase{"PrefixLengthZero", ipv4_without_prefix, SocketAddress::v4(IpAddress::v4(10, 0, 0, 9), 5353), false,
                   false},
        SourceCase{"Ipv6SourceOnIpv4Interface", ipv4_interface, SocketAddress::v6(v6({0xfe, 0x80}, 9), 5353, 0, 4),
                   false, false},
        SourceCase{"SameScope", ipv6_interface, SocketAddress::v6(v6({0xfe, 0x80}, 9), 5353, 0, 12), true, true},
        SourceCase{"OtherScope", ipv6_interface, SocketAddress::v6(v6({0xfe, 0x80}, 9), 5353, 0, 7), false, false},
        SourceCase{"Ipv4SourceOnIpv6Interface", ipv6_interface, SocketAddress::v4(IpAddress::v4(10, 0, 0, 9), 5353),
                   false, false}));

} // namespace
} // namespace tessaline::discovery
