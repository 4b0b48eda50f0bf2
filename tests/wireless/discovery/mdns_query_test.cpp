#include "wireless/discovery/mdns_query.hpp"

#include <gtest/gtest.h>

#include "wireless/discovery/service_type.hpp"

namespace tessaline::discovery {
namespace {

TEST(MdnsQuery, AsksForThePtrRecordsOfTheServiceIn39Bytes) {
  const auto service = validate_service_type("_tessaline._udp").value();
  const auto query = encode_mdns_query(service, RecordType::ptr);
  ASSERT_TRUE(query);
  const std::vector<std::uint8_t> expected{
      0x54, 0x53, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // header
      10,   '_',  't',  'e',  's',  's',  'a',  'l',  'i',  'n',  'e',        // _tessaline
      4,    '_',  'u',  'd',  'p',                                            // _udp
      5,    'l',  'o',  'c',  'a',  'l',  0,                                  // local
      0x00, 0x0c, 0x00, 0x01};                                                // PTR, IN
  EXPECT_EQ(query->size(), 39u);
  EXPECT_EQ(*query, expected);
}

TEST(MdnsQuery, WritesTheAskedType) {
  const auto query = encode_mdns_query(DnsName{{"ipad", "local"}}, RecordType::aaaa);
  ASSERT_TRUE(query);
  EXPECT_EQ(query->at(query->size() - 4), 0x00);
  EXPECT_EQ(query->at(query->size() - 3), 28);
}

TEST(MdnsQuery, RefusesNamesTheWireCannotCarry) {
  EXPECT_FALSE(encode_mdns_query(DnsName{{"ipad", ""}}, RecordType::a));
  EXPECT_FALSE(encode_mdns_query(DnsName{{std::string(64, 'a')}}, RecordType::a));
  const std::string label(63, 'a');
  EXPECT_TRUE(encode_mdns_query(DnsName{{label, label, label, std::string(61, 'a')}}, RecordType::a));
  EXPECT_FALSE(encode_mdns_query(DnsName{{label, label, label, std::string(62, 'a')}}, RecordType::a));
}

} // namespace
} // namespace tessaline::discovery
