/*
 * Pins down the JSON text of the trust store in both directions: which bytes the writer puts out,
 * and what the reader accepts, fills in or refuses. The writer tests compare whole strings or let
 * Python parse and re-serialise the output. The refusal cases are rows of a table that run through
 * one parameterised test, built from small helpers that paste a fragment into an otherwise valid
 * store. The last test covers the debug text, which has to keep secret bytes out.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/trust/store_json.hpp"
#include <span>

#include "platform/child_process.hpp"
#include "support/hex.hpp"
#include "tests/app/trust/trust_samples.hpp"

namespace tessaline::trust {
namespace {

using testing::byte_list;
using testing::filled;
using testing::sample_peer;
using testing::sample_store;

// An absent endpoint or signing key is left out of a peer, while an absent usb_hold or
// signing_seed is written as null. The first half checks the text with those fields absent, the
// second with them set, so a change to either habit shows up as a string difference.
TEST(StoreJson, WritesCompactJsonInTheFixedKeyOrder) {
  protocol::StoreData data;
  data.local_id = filled<16>(0);
  data.peers.push_back(sample_peer(1, "A"));
  // The three values are value, compact and disconnected, in the order the text below shows them.
  data.peers[0].wake = {5, true, true};
  const std::string expected = "{\"local_id\":" + byte_list(16, 0) + ",\"peers\":[{\"peer_id\":" + byte_list(16, 1) +
                               ",\"name\":\"A\",\"secret\":" + byte_list(32, 101) +
                               ",\"wake\":{\"value\":5,\"compact\":true,\"disconnected\":true}}],\"usb_hold\":null,"
                               "\"usb_devices\":{},\"signing_seed\":null}";
  EXPECT_EQ(write_store_json(data).value(), expected);

  data.peers[0].endpoint = "e";
  data.peers[0].signing_key = filled<32>(9);
  // The hold has no peer and the device below has no peer id. Both come out as explicit nulls,
  // unlike the endpoint and signing key of a peer.
  data.usb_hold = protocol::UsbHold{4, "S", std::nullopt};
  data.usb_devices["k"] = {"N", std::nullopt};
  data.signing_seed = filled<32>(3);
  const std::string full = "{\"local_id\":" + byte_list(16, 0) + ",\"peers\":[{\"peer_id\":" + byte_list(16, 1) +
                           ",\"name\":\"A\",\"secret\":" + byte_list(32, 101) +
                           ",\"endpoint\":\"e\",\"signing_key\":" + byte_list(32, 9) +
                           ",\"wake\":{\"value\":5,\"compact\":true,\"disconnected\":true}}],\"usb_hold\":{"
                           "\"attachment\":4,\"serial\":\"S\",\"peer\":null},\"usb_devices\":{\"k\":{\"name\":\"N\","
                           "\"peer_id\":null}},\"signing_seed\":" +
                           byte_list(32, 3) + "}";
  EXPECT_EQ(write_store_json(data).value(), full);
}

TEST(StoreJson, RoundTripsEveryField) {
  // The sample has one peer with its optional fields set and one without, plus quotes, a newline
  // and a non-ASCII letter in the names, so the comparison covers both shapes and the escaping.
  const auto data = sample_store();
  const auto text = write_store_json(data).value();
  EXPECT_EQ(read_store_json(text).value(), data);
}

// Python re-serialises the text compactly with its keys in the order read: equal text means the writer left no
// white space, kept the order and escaped strings the standard way.
TEST(StoreJson, PythonReadsAndRewritesTheSameText) {
  auto data = sample_store();
  data.peers[1].name = "tab\there \x01 back\\slash é ☃";
  const auto text = write_store_json(data).value();
  platform::ChildProcessOptions options;
  options.argv = {"python3", "-c",
                  "import json,sys; t=sys.stdin.read(); "
                  "print(json.dumps(json.loads(t), separators=(',',':'), ensure_ascii=False) == t)"};
  options.pipe_stdin = true;
  options.pipe_stdout = true;
  auto python = platform::ChildProcess::start(std::move(options));
  ASSERT_TRUE(python) << python.error().message;
  ASSERT_TRUE(python->write_stdin(text));
  // The script reads its input up to the end of the stream, so it prints nothing until the pipe is
  // closed. Without this the read below would wait out its 20 seconds.
  python->close_stdin();
  EXPECT_EQ(python->read_stdout_to_end(std::chrono::seconds(20)).value(), "True\n");
  EXPECT_EQ(python->wait(std::chrono::seconds(20)).value(), 0);
}

TEST(StoreJson, RefusesTextThatIsNotUtf8) {
  auto data = sample_store();
  // The byte 0xff occurs nowhere in valid UTF-8, so the writer has to fail instead of putting out
  // text that a JSON reader would reject.
  data.peers[0].name = "\xff";
  EXPECT_EQ(write_store_json(data).error().message, "trust store text is not valid UTF-8");
}

// These strings are initialised from top to bottom, and peer_min is built from the two above it,
// so it has to stay below them.
const std::string id16 = byte_list(16, 0);
const std::string key32 = byte_list(32, 0);
const std::string peer_min = "{\"peer_id\":" + id16 + ",\"name\":\"n\",\"secret\":" + key32 + "}";

// The fragment goes between the list brackets unchecked. That lets a case pass two peers joined by
// a comma, or something that is no peer at all, such as a bare string.
std::string store_with(const std::string& peer) { return "{\"local_id\":" + id16 + ",\"peers\":[" + peer + "]}"; }
std::string store_with_devices(const std::string& devices) {
  return "{\"local_id\":" + id16 + ",\"peers\":[],\"usb_devices\":" + devices + "}";
}
std::string store_with_hold(const std::string& hold) {
  return "{\"local_id\":" + id16 + ",\"peers\":[],\"usb_hold\":" + hold + "}";
}

// One row of the table. The label becomes part of the test name, and the message is held as a
// regular expression, already escaped by refused().
struct RefusedCase {
  std::string label;
  std::string text;
  std::string message; // without the position, which each case checks is there
};

class StoreJsonRefuses : public ::testing::TestWithParam<RefusedCase> {};

// The match covers the whole message, so nothing may follow the column number. The line is fixed
// at 1 because none of the texts contains a line break; a case with one would need another
// pattern.
TEST_P(StoreJsonRefuses, WithTheReadersMessage) {
  const auto read = read_store_json(GetParam().text);
  ASSERT_FALSE(read) << GetParam().label;
  EXPECT_THAT(read.error().message, ::testing::MatchesRegex(GetParam().message + " at line 1 column [0-9]+"))
      << GetParam().label;
}

// Puts a backslash before each character with a meaning in a regular expression, so "a.b" becomes
// "a\.b" and matches just itself.
std::string escape_regex(std::string text) {
  std::string out;
  for (char c : text) {
    if (std::string_view("[](){}.*+?^$|\\").find(c) != std::string_view::npos)
      out += '\\';
    out += c;
  }
  return out;
}

// Rows should be made with this rather than by hand, as it escapes the message. The position
// pattern is added later, in the test, and so keeps its special characters.
RefusedCase refused(std::string label, std::string text, std::string message) {
  return {std::move(label), std::move(text), escape_regex(std::move(message))};
}

// A byte list that is too short is reported with its length, but one that is too long as trailing
// characters, since the reader stops after the expected count. A repeated device key is refused
// instead of letting the last one win. In the cut case, 12 of the 40 characters are the brace, key
// and colon; the other 28 end inside the id list, after the first digit of 12, hence the message
// about a list.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoreJsonRefuses,
    ::testing::Values(
        refused("peer id of 15",
                store_with("{\"peer_id\":" + byte_list(15, 0) + ",\"name\":\"n\",\"secret\":" + key32 + "}"),
                "invalid length 15, expected an array of length 16"),
        refused("secret of 31",
                store_with("{\"peer_id\":" + id16 + ",\"name\":\"n\",\"secret\":" + byte_list(31, 0) + "}"),
                "invalid length 31, expected an array of length 32"),
        refused("local id of 17", "{\"local_id\":" + byte_list(17, 0) + ",\"peers\":[]}", "trailing characters"),
        refused("byte over 255", "{\"local_id\":[256,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15],\"peers\":[]}",
                "invalid value: integer `256`, expected u8"),
        refused("id as text", "{\"local_id\":\"abc\",\"peers\":[]}",
                "invalid type: string \"abc\", expected an array of length 16"),
        refused("duplicate name",
                store_with("{\"peer_id\":" + id16 + ",\"name\":\"a\",\"name\":\"b\",\"secret\":" + key32 + "}"),
                "duplicate field `name`"),
        refused("duplicate local id", "{\"local_id\":" + id16 + ",\"local_id\":" + id16 + ",\"peers\":[]}",
                "duplicate field `local_id`"),
        refused("no local id", "{\"peers\":[]}", "missing field `local_id`"),
        refused("no peers", "{\"local_id\":" + id16 + "}", "missing field `peers`"),
        refused("no secret", store_with("{\"peer_id\":" + id16 + ",\"name\":\"n\"}"), "missing field `secret`"),
        refused("no wake value",
                store_with("{\"peer_id\":" + id16 + ",\"name\":\"n\",\"secret\":" + key32 +
                           ",\"wake\":{\"compact\":true,\"disconnected\":false}}"),
                "missing field `value`"),
        refused("wake null",
                store_with("{\"peer_id\":" + id16 + ",\"name\":\"n\",\"secret\":" + key32 + ",\"wake\":null}"),
                "invalid type: null, expected struct Wake"),
        refused("no attachment", store_with_hold("{\"serial\":\"s\"}"), "missing field `attachment`"),
        refused("no device name", store_with_devices("{\"k\":{\"peer_id\":null}}"), "missing field `name`"),
        refused("device key twice", store_with_devices("{\"k\":{\"name\":\"first\"},\"k\":{\"name\":\"last\"}}"),
                "duplicate field `k`"),
        refused("store as number", "5", "invalid type: integer `5`, expected struct StoreData"),
        refused("peer as text", store_with("\"p\""), "invalid type: string \"p\", expected struct StoredPeer"),
        refused("hold as bool", store_with_hold("true"), "invalid type: boolean `true`, expected struct UsbHold"),
        refused("device as number", store_with_devices("{\"k\":1}"),
                "invalid type: integer `1`, expected struct UsbIdentity"),
        refused("devices as list", store_with_devices("[]"), "invalid type: sequence, expected a map"),
        refused("peers as map", "{\"local_id\":" + id16 + ",\"peers\":{}}", "invalid type: map, expected a sequence"),
        refused("short store array", "[" + id16 + "]", "invalid length 1, expected struct StoreData with 5 elements"),
        refused("short peer array", store_with("[" + id16 + ",\"n\"]"),
                "invalid length 2, expected struct StoredPeer with 6 elements"),
        refused("short wake array", store_with("[" + id16 + ",\"n\"," + key32 + ",null,null,[1,true]]"),
                "invalid length 2, expected struct Wake with 3 elements"),
        refused("short hold array", store_with_hold("[1,\"s\"]"),
                "invalid length 2, expected struct UsbHold with 3 elements"),
        refused("short identity array", store_with_devices("{\"k\":[\"n\"]}"),
                "invalid length 1, expected struct UsbIdentity with 2 elements"),
        refused("second peer bad", store_with(peer_min + ",{\"peer_id\":[]}"),
                "invalid length 0, expected an array of length 16"),
        refused("trailing text", store_with(peer_min) + "x", "trailing characters"),
        refused("cut short", store_with(peer_min).substr(0, 40), "EOF while parsing a list")),
    [](const auto& info) {
      // Test names may hold just letters, digits and underscores, so "peer id of 15" becomes
      // peer_id_of_15. Labels must still differ after this change, because GoogleTest refuses
      // duplicate names.
      std::string name;
      for (char c : info.param.label)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST(StoreJson, MissingOptionalFieldsTakeTheirDefaultsAndUnknownKeysAreSkipped) {
  // There is an unknown key in the store and another in the peer. The first holds nested values,
  // so skipping has to pass over a whole object and not just one token.
  const auto read =
      read_store_json("{\"extra\":{\"deep\":[1,{}]},\"local_id\":" + id16 + ",\"peers\":[{\"peer_id\":" + id16 +
                      ",\"later\":true,\"name\":\"n\",\"secret\":" + key32 + "}]}");
  ASSERT_TRUE(read) << read.error().message;
  const auto& peer = read->peers.at(0);
  EXPECT_FALSE(peer.endpoint);
  EXPECT_FALSE(peer.signing_key);
  // A missing wake gives the defaults, but a wake that is present must be complete: the table
  // above refuses one without its value, and also a null.
  EXPECT_EQ(peer.wake, (protocol::Wake{0, false, false}));
  EXPECT_FALSE(read->usb_hold);
  EXPECT_TRUE(read->usb_devices.empty());
  EXPECT_FALSE(read->signing_seed);
  // Written back, the peer has no endpoint or signing key and the unknown keys are gone.
  const auto text = write_store_json(*read).value();
  // The store's signing_seed is written even when null, so the search needs the full word
  // signing_key; a shorter "signing_" would be found.
  EXPECT_EQ(text.find("endpoint"), std::string::npos);
  EXPECT_EQ(text.find("signing_key"), std::string::npos);
  EXPECT_EQ(text.find("extra"), std::string::npos);
  EXPECT_EQ(text.find("later"), std::string::npos);
}

TEST(StoreJson, ArrayFormsFillMissingOptionalTails) {
  // Records may also be arrays, with fields in the order they are written. Here the store gives
  // three of its five elements and the peer three of its six. What is missing is optional; a peer
  // cut before its secret is refused in the table above.
  const auto read = read_store_json("[" + id16 + ",[[" + id16 + ",\"n\"," + key32 + "]],null]");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->peers.at(0).name, "n");
  EXPECT_EQ(read->peers.at(0).wake, protocol::Wake{});
  // Now every position is filled. The device map stays an object even in this form, but each
  // identity in it may be an array, whose null peer id has to be there because one element alone
  // is refused.
  const auto full = read_store_json("[" + id16 + ",[[" + id16 + ",\"n\"," + key32 + ",\"e\"," + key32 +
                                    ",[9,true,false]]],[2,\"s\"," + id16 + "],{\"k\":[\"d\",null]}," + key32 + "]");
  ASSERT_TRUE(full) << full.error().message;
  EXPECT_EQ(full->peers.at(0).endpoint, "e");
  EXPECT_EQ(full->peers.at(0).wake, (protocol::Wake{9, true, false}));
  EXPECT_EQ(full->usb_hold->serial, "s");
  EXPECT_EQ(full->usb_devices.at("k").name, "d");
  EXPECT_TRUE(full->signing_seed);
}

// Files may spell out null where the writer would leave the field out, and both read as absent.
TEST(StoreJson, NullsStandForAbsentOptionalValues) {
  const auto read = read_store_json(
      "{\"local_id\":" + id16 + ",\"peers\":[{\"peer_id\":" + id16 + ",\"name\":\"n\",\"secret\":" + key32 +
      ",\"endpoint\":null,\"signing_key\":null}],\"usb_hold\":null,\"signing_seed\":null}");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_FALSE(read->peers.at(0).endpoint);
  EXPECT_FALSE(read->usb_hold);
}

TEST(StoreJson, DebugStringsRedactSecretsAndSeed) {
  const auto data = sample_store();
  const auto text = protocol::debug_string(data);
  EXPECT_THAT(text, ::testing::HasSubstr("secret: <redacted>"));
  EXPECT_THAT(text, ::testing::HasSubstr("signing_seed: Some(<redacted>)"));
  // Names are printed with quotes and line breaks escaped, so a name cannot break up the debug
  // line or pass for another field.
  EXPECT_THAT(text, ::testing::HasSubstr("name: \"Ada's iPad \\\"Pro\\\"\\n\""));
  EXPECT_THAT(text, ::testing::HasSubstr("endpoint: Some(\"192.168.1.20:4545\")"));
  // Neither the secrets' nor the seed's bytes appear in hex.
  for (const auto& peer : data.peers)
    EXPECT_EQ(text.find(hex_encode(std::span(peer.secret).first(4))), std::string::npos);
  // Four bytes are enough to spot a leak: the seed starts with 50 to 53, which is 32 33 34 35 in
  // hex, and the first peer's secret with 65 66 67 68.
  EXPECT_EQ(text.find(hex_encode(std::span(*data.signing_seed).first(4))), std::string::npos);
  // The whole string is compared for the peer without optional values, which fixes the field
  // order, the None form and the plain printing of non-ASCII letters.
  EXPECT_EQ(protocol::debug_string(data.peers[1]),
            "StoredPeer { peer_id: 02030405060708090a0b0c0d0e0f1011, name: \"Zoë\", secret: <redacted>, endpoint: "
            "None, signing_key: None, wake: Wake { value: 0, compact: false, disconnected: false } }");
}

} // namespace
} // namespace tessaline::trust
