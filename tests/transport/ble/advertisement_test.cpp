/*
 * Checks the texts and values that pass over Bluetooth before and during a session. Advertisements
 * are filtered and turned into the receiver's own form, two compact name formats are encoded and
 * decoded, advertised names become display names, and the active area is written as JSON. The
 * functions are called directly with values made here, so no radio and no clock take part.
 */
#include "transport/ble/advertisement.hpp"

#include <gtest/gtest.h>

#include "tests/support/case_name.hpp"
#include "transport/ble/active_area_json.hpp"

namespace tessaline::ble {
namespace {

using namespace std::chrono_literals;

// A fixed time that is not the clock's zero, so a parser that left seen_at at its default would be
// noticed.
const SteadyTime at = SteadyTime{} + 5s;

platform::AdvertisementSighting raw(std::string name, bool with_service, std::uint8_t type = 0) {
  platform::AdvertisementSighting sighting;
  sighting.address = 0xA1B2C3D4E5F6;
  sighting.address_type = 1;
  sighting.advertisement_type = type;
  sighting.rssi = -50;
  sighting.local_name = std::move(name);
  if (with_service)
    sighting.service_uuids = {platform::BluetoothUuid{}, companion_service_uuid};
  return sighting;
}

TEST(ParseAdvertisement, KeepsWhatListsTheServiceAndNamedScanResponses) {
  struct Case {
    const char* what;
    platform::AdvertisementSighting sighting;
    bool kept;
  };
  const Case cases[] = {
      {"the service without a name", raw("", true), true},
      {"the service with a name", raw("Tessaline iPad", true), true},
      {"a named scan response without the service", raw("WAQIDBA0C", false, scan_response_type), true},
      {"a named advertisement without the service", raw("Keyboard", false), false},
      {"an unnamed scan response without the service", raw("", false, scan_response_type), false},
  };
  for (const Case& c : cases) {
    auto parsed = parse_advertisement(c.sighting, at);
    EXPECT_EQ(parsed.has_value(), c.kept) << c.what;
    if (parsed) {
      EXPECT_EQ(parsed->seen_at, at) << c.what;
      // The list is filled only when raw() is asked for the service, so a list that is not empty
      // means that the service is present.
      EXPECT_EQ(parsed->advertises_service, !c.sighting.service_uuids.empty()) << c.what;
      EXPECT_EQ(parsed->local_name, c.sighting.local_name) << c.what;
    }
  }
}

TEST(ParseAdvertisement, AMissingSignalAndAnUnknownAddressTypeAreCarriedAsAbsentAndUnspecified) {
  auto sighting = raw("", true);
  sighting.rssi.reset();
  sighting.address_type = 9;
  // The top 16 bits are set on purpose. A Bluetooth address has 48 bits, so the parsed address
  // must come out without them.
  sighting.address = 0xFFFF'A1B2C3D4E5F6;
  auto parsed = parse_advertisement(sighting, at);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->rssi, std::nullopt);
  EXPECT_EQ(parsed->address_type, unspecified_address_type);
  EXPECT_EQ(parsed->address, 0xA1B2C3D4E5F6u);
}

// The name is the letter W followed by Base64 of six bytes: the four prefix bytes, then the two
// model numbers. Here 01 02 03 becomes AQID, and 04 0D 04 becomes BA0E.
TEST(CompactPeerName, DecodesTheFourBytePrefixAndTheModel) {
  const CompactPeer peer{{0x01, 0x02, 0x03, 0x04}, 13, 4};
  const std::string text = encode_compact_peer(peer);
  EXPECT_EQ(text, "WAQIDBA0E");
  EXPECT_EQ(decode_compact_peer(text), peer);
  EXPECT_EQ(compact_peer_display_name(peer), "11-inch iPad Pro (M1)");
  EXPECT_EQ(compact_peer_display_name(CompactPeer{{}, 0, 4}), "iPad");
  EXPECT_EQ(compact_peer_display_name(CompactPeer{{}, 200, 1}), "iPad"); // a model the table does not know
  // These texts are, in order, one character short, one too long, with the wrong first letter,
  // with padding, and with a character outside the Base64 alphabet.
  for (std::string_view other : {"WAQIDBA0", "WAQIDBA0EA", "XAQIDBA0E", "WAQIDBA==", "WAQID*A0E"})
    EXPECT_EQ(decode_compact_peer(other), std::nullopt) << other;
}

TEST(CompactWakeName, OnlyTheCanonicalTextOfSevenBytesIsAToken) {
  // Seven bytes are 56 bits and ten characters hold 60, so the last byte 0x07 becomes B and w,
  // with the spare low bits of w at zero. Requiring those bits to be zero gives each token exactly
  // one text.
  const CompactWake wake{0xAB, 0xCD, 0x10, 0x20, 0x30, 0x40, 0x07};
  const std::string text = encode_compact_wake(wake);
  EXPECT_EQ(text, "q80QIDBABw");
  EXPECT_EQ(decode_compact_wake(text), wake);
  // The last character carries two bits that seven bytes leave over: set, the text is a plain name.
  EXPECT_EQ(decode_compact_wake("q80QIDBABx"), std::nullopt);
  // The first two have the wrong length. The others are ten bytes long like a real token, so they
  // must be refused for their characters.
  for (std::string_view other : {"q80QIDBAB", "q80QIDBABwA", "q80QIDBA w", "Tessaline!", "q80QIDBA\xC3\xA9"})
    EXPECT_EQ(decode_compact_wake(other), std::nullopt) << other;
}

struct NameCase {
  const char* advertised;
  const char* shown;
};

class DisplayName : public ::testing::TestWithParam<NameCase> {};

TEST_P(DisplayName, IsNormalised) { EXPECT_EQ(normalize_display_name(GetParam().advertised), GetParam().shown); }

// Spaces at the ends are dropped, and the product name matches in upper or lower case. A known
// model gives its market name, while a well-formed but unknown one such as iPad99,9 gives plain
// iPad. Incomplete forms, and ipad13,4 with its small p, are kept as they are.
INSTANTIATE_TEST_SUITE_P(
    Names, DisplayName,
    ::testing::Values(NameCase{"  tessaline ipad ", "iPad"}, NameCase{"TESSALINE IPAD", "iPad"},
                      NameCase{"   ", "iPad"}, NameCase{"", "iPad"}, NameCase{"iPad13,4", "11-inch iPad Pro (M1)"},
                      NameCase{" iPad13,1 ", "iPad Air (4th generation)"}, NameCase{"iPad13,", "iPad13,"},
                      NameCase{"iPad,4", "iPad,4"}, NameCase{"iPad99,9", "iPad"}, NameCase{"Ana's iPad ", "Ana's iPad"},
                      NameCase{"ipad13,4", "ipad13,4"}),
    [](const auto& info) {
      // GoogleTest needs a different name for each case. The index guarantees that, even for
      // inputs that look alike once they are made into a valid name.
      return tessaline::testing::case_name(info.param.advertised) + "_" + std::to_string(info.index);
    });

TEST(SerializeActiveArea, WritesTheTwoRegionsAndOnlyTheKeysThatAreSet) {
  protocol::ActiveArea area;
  area.ipad_region = {0, 0, 1, 1};
  area.display_region = {0.25, 0, 0.5, 1};
  EXPECT_EQ(serialize_active_area(area), R"({"iPadRegion":{"x":0.0,"y":0.0,"width":1.0,"height":1.0},)"
                                         R"("displayRegion":{"x":0.25,"y":0.0,"width":0.5,"height":1.0}})");
  // A value of false still counts as set and must be written. The first text above has neither
  // key, because nothing had been assigned to them.
  area.finger_scroll_enabled = false;
  area.host_platform = "windows";
  EXPECT_EQ(serialize_active_area(area), R"({"iPadRegion":{"x":0.0,"y":0.0,"width":1.0,"height":1.0},)"
                                         R"("displayRegion":{"x":0.25,"y":0.0,"width":0.5,"height":1.0},)"
                                         R"("fingerScrollEnabled":false,"hostPlatform":"windows"})");
}

} // namespace
} // namespace tessaline::ble
