/*
 * Writes peer ids as endpoint texts and reads them back. The prefix tells the production and lab
 * environments apart and must match exactly, while the 32 hex digits after it may be in either
 * case.
 */
#include "transport/protocol/wifi_environment.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessaline::protocol {
namespace {

PeerId counting_id() {
  PeerId id{};
  // Byte i is i * 0x11, from 0x00 to 0xFF, so each of the sixteen hex digits appears in the text.
  for (std::size_t i = 0; i < id.size(); ++i)
    id[i] = static_cast<std::uint8_t>(i * 0x11);
  return id;
}

TEST(WifiEndpointText, LowerCaseDigitsAfterTheDomainPrefix) {
  EXPECT_EQ(wifi_endpoint(counting_id()), "wifi:00112233445566778899aabbccddeeff");
  EXPECT_EQ(wifi_lab_endpoint(counting_id()), "wifi-lab:00112233445566778899aabbccddeeff");
  EXPECT_EQ(wireless_device_id(WifiEnvironment::lab, counting_id()), wifi_lab_endpoint(counting_id()));
}

TEST(WifiEndpointText, ReadsBackWhatItWrites) {
  EXPECT_EQ(endpoint_peer(wifi_endpoint(counting_id())), (EndpointPeer{WifiEnvironment::production, counting_id()}));
  EXPECT_EQ(endpoint_peer(wifi_lab_endpoint(counting_id())), (EndpointPeer{WifiEnvironment::lab, counting_id()}));
}

TEST(WifiEndpointText, UpperCaseDigitsNameTheSamePeer) {
  EXPECT_EQ(endpoint_peer("wifi:00112233445566778899AABBCCDDEEFF"),
            (EndpointPeer{WifiEnvironment::production, counting_id()}));
  EXPECT_EQ(parse_peer_id_hex("00112233445566778899AaBbCcDdEeFf"), counting_id());
}

TEST(WifiEndpointText, OtherTextsNameNoPeerById) {
  const std::string digits = "00112233445566778899aabbccddeeff";
  // One digit short, one too many, a letter that is not hex, a trailing space, a prefix in
  // capitals, other transports, and nothing at all: each must give no peer.
  for (const std::string& text : std::vector<std::string>{
           "wifi:" + digits.substr(0, 31),
           "wifi:" + digits + "0",
           "wifi:" + digits.substr(0, 31) + "g",
           "wifi-lab:" + digits.substr(1),
           "wifi-lab:" + digits + " ",
           "WIFI:" + digits,
           "usb:7",
           "ble-id:bluetoothle#abc",
           std::string("wifi:"),
           std::string(),
       }) {
    EXPECT_FALSE(endpoint_peer(text)) << text;
  }
  // The length is right at 32, so the sign is what must be refused; a number parser that takes
  // "+1" would let it through.
  EXPECT_FALSE(parse_peer_id_hex(digits.substr(0, 30) + "+1"));
}

} // namespace
} // namespace tessaline::protocol
