// The receiver's handshake and datagrams against the iPad's side as an independent Python script writes it from
// docs/protocol.md alone, with python3-cryptography: what our code seals the script opens, and what the script
// seals our code opens.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "support/hex.hpp"
#include "tests/wireless/handshake_test_support.hpp"
#include "wireless/datagram_session.hpp"
#include "wireless/handshake_keys.hpp"

namespace tessaline::wireless {
namespace {

using test::filled;
using test::Handshake;

// One fixed instant for every datagram the receiver prepares, so the results do not depend on real
// time.
const Instant t0{};

// Runs the script through the shell and returns its key=value output lines as a map. The arguments
// are not quoted, so they must stay free of shell metacharacters; the callers pass hex, digits,
// colons and commas. A failure to start gives an empty map and a non-zero exit only records a test
// failure, so callers check the map before using at().
std::map<std::string, std::string> run_script(const std::string& arguments) {
  const std::string command = "/usr/bin/python3 " TESSALINE_SOURCE_DIR
                              "/tests/wireless/wifi_oracle.py " TESSALINE_SOURCE_DIR "/docs/protocol.md " +
                              arguments;
  std::map<std::string, std::string> values;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe)
    return values;
  std::string output;
  char chunk[4096];
  // Reads to the end of the output before pclose, so that the script is never cut off while still
  // writing.
  while (std::size_t got = std::fread(chunk, 1, sizeof chunk, pipe))
    output.append(chunk, got);
  EXPECT_EQ(pclose(pipe), 0) << command;
  std::size_t start = 0;
  while (start < output.size()) {
    // A last line without a newline is still taken: for "a=1" find gives npos, end becomes 3, and
    // start becomes 4, which ends the loop.
    const std::size_t end = std::min(output.find('\n', start), output.size());
    const std::string line = output.substr(start, end - start);
    // Splits at the first equals sign, so a value may contain more of them. Lines without one are
    // ignored, and a repeated key keeps its last value.
    if (const auto equals = line.find('='); equals != std::string::npos)
      values[line.substr(0, equals)] = line.substr(equals + 1);
    start = end + 1;
  }
  return values;
}

// The cast accepts different element types, but they must be one byte wide and contiguous, because
// size() is used as the byte count.
template <typename Container> std::string hex_of(const Container& bytes) {
  return hex_encode(ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Our Pong to the script's Ping, opened as the document says.
std::string open_doc_reply(const HandshakeKeys& keys, const Bytes& reply) {
  const auto opened = test::open_doc_datagram(keys.client_key, reply);
  // Returns a readable text rather than failing here, so the caller's comparison with the expected
  // hex shows what went wrong.
  if (!opened || opened->kind != static_cast<std::uint8_t>(DatagramKind::Pong) || opened->sequence != 0)
    return "not a Pong";
  return hex_encode(opened->payload);
}

struct Interop {
  std::string name;
  bool trusted;
  friend void PrintTo(const Interop& c, std::ostream* out) { *out << c.name; }
};

class AgainstTheDocumentsScript : public testing::TestWithParam<Interop> {};

// Each stage feeds the next: the script answers our ClientHello, we derive keys from its
// ServerHello, then both sides exchange sealed datagrams under those keys. The same byte strings
// go to both sides, since the transcript hash is compared as well.
TEST_P(AgainstTheDocumentsScript, HandshakeAndDatagramsCrossInBothDirections) {
  const bool trusted = GetParam().trusted;
  const auto ipad_seed = filled<32>(0x31);
  const auto ipad_x25519 = filled<32>(0x32);
  const auto ipad_nonce = filled<16>(0x33);
  Handshake h(11);
  const auto state = h.new_state();
  const auto ipad_key = crypto::ed25519_public_key(ipad_seed).value();
  // The pinned key is derived from the seed the script receives, so its identity matches the
  // record. The secret is passed to the script only in the trusted case.
  const std::optional<TrustRecord> record =
      trusted ? std::optional(TrustRecord(trust_mode_pinned, ipad_key, test::stored_secret)) : std::nullopt;
  const std::string secret_argument = trusted ? " secret=" + hex_of(test::stored_secret) : "";

  // Our ClientHello, checked and answered by the script.
  const Bytes client_hello = build_client_hello(state, record, trusted);
  const auto answer = run_script(
      "server-hello context=" + hex_of(test::handshake_context) + " client_hello=" + hex_of(client_hello) +
      " ipad_seed=" + hex_of(ipad_seed) + " ipad_x25519=" + hex_of(ipad_x25519) + " ipad_nonce=" + hex_of(ipad_nonce) +
      " ipad_id=" + hex_of(test::ipad_id) + " receiver_id=" + hex_of(test::receiver_id) + secret_argument);
  ASSERT_TRUE(answer.contains("server_hello"));
  const Bytes server_hello = hex_decode(answer.at("server_hello")).value();
  // The trusted answer is 32 bytes longer than the pairing one: 198 - 166.
  EXPECT_EQ(server_hello.size(), trusted ? 198u : 166u);

  // The script's ServerHello, checked by us; then the keys on both sides.
  const auto peer = parse_server_hello(state.transcript_prefix, server_hello, client_hello, record, test::ipad_id);
  ASSERT_TRUE(peer);
  EXPECT_EQ(peer->trust_mode, trusted ? trust_mode_pinned : trust_mode_pairing);
  const auto reveal = build_nonce_reveal(state);
  const auto keys = derive_handshake_keys(state, *peer, client_hello, server_hello, reveal).value();

  // The client key seals what the receiver sends, which is why the Pong is later opened with it;
  // the server key opens what the iPad sends.
  DatagramSession receiver(keys.client_key, keys.server_key);
  const Bytes hello_message = {1, 'T', 'S', 'L', 'N'};
  // Elements of a braced list are evaluated from left to right, so these datagrams are sealed in
  // the written order and numbered 1 to 5.
  std::vector<Bytes> ours = {
      prepare_datagram(receiver, DatagramKind::Control, hello_message, t0).value(),
      prepare_datagram(receiver, DatagramKind::Edge, Bytes{7, 0xAA}, t0).value(),
      prepare_datagram(receiver, DatagramKind::Fast, Bytes(1171, 0x3C), t0).value(),
      prepare_datagram(receiver, DatagramKind::Ping, Bytes{1, 2, 3, 4, 5, 6, 7, 8}, t0).value(),
      prepare_datagram(receiver, DatagramKind::Close, {}, t0).value(),
  };
  std::string receiver_datagrams;
  for (const auto& datagram : ours)
    receiver_datagrams += (receiver_datagrams.empty() ? "" : ",") + hex_encode(datagram);

  // Each ipad_sends entry reads counter:kind:sequence:payload. So 3:3:2:0aff is the third
  // datagram, an Edge with sequence 2, and 6:4:3: is the sixth, an Ack of our sequence 3 with no
  // payload.
  const auto result =
      run_script("session context=" + hex_of(test::handshake_context) + " client_hello=" + hex_of(client_hello) +
                 " server_hello=" + hex_of(server_hello) + " nonce_reveal=" + hex_of(reveal) +
                 " ipad_x25519=" + hex_of(ipad_x25519) + secret_argument + " receiver_datagrams=" + receiver_datagrams +
                 " ipad_sends=1:2:1:0102030405,2:4:1:,3:3:2:0aff,4:1:2:abcdef,5:5:0:1122334455667788,6:4:3:");
  // Stops here if the script gave nothing, as at() below would throw.
  ASSERT_FALSE(result.empty());
  EXPECT_EQ(result.at("pairing_code"), keys.pairing_code);
  EXPECT_EQ(result.at("transcript_hash"), hex_of(keys.transcript_hash));
  EXPECT_EQ(result.at("client_key"), hex_of(keys.client_key));
  EXPECT_EQ(result.at("server_key"), hex_of(keys.server_key));
  EXPECT_EQ(result.at("trust_secret"), hex_of(keys.resulting_trust_record.secret));
  EXPECT_EQ(result.at("client_finish"), hex_of(keys.client_finish));
  EXPECT_EQ(result.at("server_finish"), hex_of(keys.server_finish));
  EXPECT_EQ(result.at("cancel"), hex_of(keys.cancel));

  // Same four fields as above. Control, Edge and Close take sequences 1, 2 and 3 from one series;
  // the Fast datagram repeats the 2 of the Edge before it, and the Ping carries 0.
  EXPECT_EQ(result.at("opened_0"), "1:2:1:" + hex_of(hello_message));
  EXPECT_EQ(result.at("opened_1"), "2:3:2:07aa");
  EXPECT_EQ(result.at("opened_2"), "3:1:2:" + hex_encode(Bytes(1171, 0x3C)));
  EXPECT_EQ(result.at("opened_3"), "4:5:0:0102030405060708");
  EXPECT_EQ(result.at("opened_4"), "5:7:3:");

  // The script's datagrams as the iPad sends them: a Control, the Ack of our Control, an Edge, a sample of its
  // epoch, a Ping, and the Ack of our Close.
  std::vector<DeliveredMessage> delivered;
  bool closed = false, ponged = false;
  for (int index = 0; index < 6; ++index) {
    const auto datagram = hex_decode(result.at("sealed_" + std::to_string(index))).value();
    const auto opened = open_datagram(receiver, datagram);
    ASSERT_TRUE(opened) << "datagram " << index;
    // Not every datagram yields a message: the Ping and the two Acks add nothing, so six datagrams
    // give three messages.
    delivered.insert(delivered.end(), opened->delivered.begin(), opened->delivered.end());
    closed = closed || opened->closed;
    // Index 4 is the Ping, and the Pong to it must return the same eight payload bytes.
    if (index == 4) {
      ASSERT_TRUE(opened->reply);
      EXPECT_EQ(open_doc_reply(keys, *opened->reply), "1122334455667788");
      ponged = true;
    }
  }
  const std::vector<DeliveredMessage> expected = {{{1, 2, 3, 4, 5}, DatagramKind::Control},
                                                  {{0x0A, 0xFF}, DatagramKind::Edge},
                                                  {{0xAB, 0xCD, 0xEF}, DatagramKind::Fast}};
  EXPECT_EQ(delivered, expected);
  EXPECT_TRUE(ponged);
  // Control 1 and Close 3 acknowledged; the Edge (2) is still outstanding.
  EXPECT_EQ(receiver.unacknowledged.size(), 1u);
  // Set by the Ack of our own Close. That is separate from the closed flag checked next, which
  // stays false because the iPad sent no Close.
  EXPECT_TRUE(receiver.close_acknowledged);
  EXPECT_FALSE(closed);
}

// Runs the whole exchange twice, once without a trust record and once with one.
INSTANTIATE_TEST_SUITE_P(Wifi, AgainstTheDocumentsScript,
                         testing::Values(Interop{"Pairing", false}, Interop{"TrustedReconnect", true}),
                         [](const auto& info) { return info.param.name; });

} // namespace
} // namespace tessaline::wireless
