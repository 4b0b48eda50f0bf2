/*
 * Tests the trust exchange that an iPad starts over the cable. An offer frame gets a reply with a
 * fresh secret and leaves a pending record in the session's state; a matching commit frame then
 * writes the peer to the store and closes the exchange. The fixture feeds frames as JSON text to
 * the handler and keeps one state across calls, so the order of frames within a test is part of
 * what it checks. Other tests cover the parser and the naming rules directly, and one compares the
 * revoke token with the result of the openssl program.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "support/base64.hpp"
#include "support/hex.hpp"
#include "tests/transport/usb/usb_test_support.hpp"
#include "transport/protocol/memory_trust_store.hpp"
#include "transport/protocol/protocol_constants.hpp"
#include "transport/usb/usb_trust_exchange.hpp"

namespace tessaline::usb {
namespace {

using protocol::PeerId;
using protocol::StoredPeer;
using protocol::WifiEnvironment;

constexpr std::string_view computer = "STUDIO-PC";

// Fills the array with consecutive bytes, so filled<16>(0x10) holds 10 to 1F in hex. The cast
// wraps after FF.
template <std::size_t N> std::array<std::uint8_t, N> filled(std::uint8_t first) {
  std::array<std::uint8_t, N> out{};
  for (std::size_t i = 0; i < N; ++i)
    out[i] = static_cast<std::uint8_t>(first + i);
  return out;
}

// The ranges of these five values do not overlap, so a field filled from the wrong source fails
// its comparison.
const PeerId ipad_id = filled<16>(0x10);
const protocol::PeerSigningKey ipad_key = filled<32>(0x40);
const std::array<std::uint8_t, 16> nonce = filled<16>(0x90);
const protocol::LocalId local = filled<16>(0xA0);
const protocol::PeerSigningKey receiver_key = filled<32>(0xC0);

// The defaults describe a valid offer that is not yet a commit, and each test changes only what it
// is about. Binary fields are kept as base64 text so that a test can also put malformed text into
// them.
struct OfferFields {
  std::string endpoint = "production";
  std::string device_id = base64_encode(ipad_id);
  std::string signing_key = base64_encode(ipad_key);
  std::string nonce_text = base64_encode(nonce);
  std::string model = "iPad13,4";
  int version = 1;
  std::uint32_t wake = 77;
  bool committed = false;
};

std::string offer_json(const OfferFields& fields) {
  // The ordered type writes the keys as listed here, where the plain JSON type would sort them.
  nlohmann::ordered_json object = {{"version", fields.version},    {"endpoint", fields.endpoint},
                                   {"deviceID", fields.device_id}, {"signingPublicKey", fields.signing_key},
                                   {"nonce", fields.nonce_text},   {"model", fields.model},
                                   {"wake", fields.wake},          {"committed", fields.committed}};
  return object.dump();
}

std::vector<std::uint8_t> payload(std::string_view text) { return std::vector<std::uint8_t>(text.begin(), text.end()); }

// Fails every draw, to reach the error path that a seeded generator never takes.
class FailingRandom final : public crypto::RandomSource {
public:
  Result<void> fill(std::span<std::uint8_t>) override { return fail("system random generator failed"); }
};

class UsbTrustExchangeTest : public ::testing::Test {
protected:
  std::shared_ptr<protocol::MemoryTrustStore> production = std::make_shared<protocol::MemoryTrustStore>(local);
  std::shared_ptr<protocol::MemoryTrustStore> lab = std::make_shared<protocol::MemoryTrustStore>(filled<16>(0xB0));
  // Only the production identity has a signing key. The lab one has none, and that decides whether
  // an offer is answered at all.
  std::vector<UsbTrustIdentity> identities{{production, receiver_key, WifiEnvironment::production},
                                           {lab, std::nullopt, WifiEnvironment::lab}};
  // The fixed seed makes runs repeatable, while successive draws still differ from each other.
  crypto::DeterministicRandomSource random{7};
  // Stands for one cable session and is carried from frame to frame. Tests assign an empty value
  // to begin a new session.
  UsbTrustState state;

  TransportResult<std::optional<std::vector<std::uint8_t>>> handle(std::string_view text,
                                                                   std::string_view name = computer) {
    const auto bytes = payload(text);
    return handle_usb_trust_frame(state, bytes, identities, name, random);
  }

  // An accepted offer's reply, parsed.
  nlohmann::ordered_json accept(const OfferFields& fields = {}) {
    // Failures are noted with EXPECT and an empty object is returned, because ASSERT needs a
    // function that returns void.
    auto reply = handle(offer_json(fields));
    EXPECT_TRUE(reply.has_value()) << (reply ? "" : reply.error().message());
    EXPECT_TRUE(reply && *reply);
    if (!reply || !*reply)
      return {};
    return nlohmann::ordered_json::parse(std::string((*reply)->begin(), (*reply)->end()));
  }

  // Repeats the offer with only the committed flag changed. Success has two layers: the result
  // holds a value, and that value is an empty optional, since a commit gets no reply.
  void commit(const OfferFields& offer = {}) {
    OfferFields fields = offer;
    fields.committed = true;
    auto done = handle(offer_json(fields));
    ASSERT_TRUE(done.has_value()) << done.error().message();
    EXPECT_FALSE(*done);
  }
};

// Refusals share one error text, so a failing test does not tell which check refused the frame.
// The ASSERT here leaves only this helper, and the calling test goes on.
void expect_invalid(const TransportResult<std::optional<std::vector<std::uint8_t>>>& result) {
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), (TransportError{TransportError::UsbHandshake{"Invalid USB trust exchange"}}));
  EXPECT_EQ(result.error().message(), "USB handshake: Invalid USB trust exchange");
}

TEST(UsbTrustOffer, ParsesObjectAndArrayFormsStrictly) {
  const std::string object = offer_json({});
  auto parsed = parse_offer(payload(" \t\r\n" + object + "\n"));
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ(parsed->model, "iPad13,4");
  EXPECT_EQ(parsed->wake, 77u);
  EXPECT_FALSE(parsed->committed);

  // The array form gives the eight fields by position, in the same order as the object. The wake
  // value is the largest that 32 bits can hold. Texts such as "a" pass because parsing checks only
  // the shape; whether a field is proper base64 is decided when the frame is handled.
  const std::string array = R"([1,"lab","a","b","c","iPad",4294967295,true])";
  auto from_array = parse_offer(payload(array));
  ASSERT_TRUE(from_array) << from_array.error().message;
  EXPECT_EQ(*from_array, (Offer{1, "lab", "a", "b", "c", "iPad", 4294967295u, true}));

  // Dropping the opening brace from the object and putting an unknown key in front yields one
  // valid object. The nested value must be skipped without changing the result.
  auto with_unknown = parse_offer(payload(R"({"extra":[1,{"x":2}],)" + object.substr(1)));
  ASSERT_TRUE(with_unknown) << with_unknown.error().message;
  EXPECT_EQ(*with_unknown, *parsed);

  // One fault per entry: a repeated key, a missing key, one element too few and one too many,
  // numbers just past their range (256 for the version, 4294967296 for the wake), a negative
  // number, a string for a bool, trailing text, a byte order mark, a form feed, which JSON does
  // not count as white space, and empty input.
  const std::vector<std::string> refused = {
      R"({"version":1,"version":1,"endpoint":"production","deviceID":"","signingPublicKey":"","nonce":"","model":"iPad","wake":0,"committed":false})",
      R"({"endpoint":"production","deviceID":"","signingPublicKey":"","nonce":"","model":"iPad","wake":0,"committed":false})",
      R"([1,"lab","a","b","c","iPad",1])",
      R"([1,"lab","a","b","c","iPad",1,true,9])",
      R"([256,"lab","a","b","c","iPad",1,true])",
      R"([1,"lab","a","b","c","iPad",4294967296,true])",
      R"([1,"lab","a","b","c","iPad",-1,true])",
      R"([1,"lab","a","b","c","iPad",1,"true"])",
      object + "x",
      "\xEF\xBB\xBF" + object,
      "\f" + object,
      "",
  };
  for (const auto& text : refused)
    EXPECT_FALSE(parse_offer(payload(text))) << text;
}

TEST(UsbTrustOffer, ModelAndComputerNameRules) {
  // "iPad1," has 6 characters and 58 digits follow, so this name is 64 long and is accepted. One
  // more digit makes 65 and is refused.
  const std::string long_model = "iPad1," + std::string(58, '1');
  struct Case {
    std::string model;
    bool valid;
  };
  const std::vector<Case> models = {
      {"iPad", true},       {"iPad13,4", true},   {"iPad8,12", true},    {long_model, true},  {long_model + "1", false},
      {"iPad13", false},    {"iPad13,", false},   {"iPad,4", false},     {"ipad13,4", false}, {"Pad13,4", false},
      {"iPad13,4a", false}, {"iPad 13,4", false}, {"iPad13,4,5", false}, {"", false}};
  for (const auto& [model, valid] : models)
    EXPECT_EQ(is_valid_offer_model(model), valid) << model;

  struct Name {
    std::string name;
    bool valid;
  };
  // The limit lies at 255 bytes. Control characters are refused, including U+0085, which is the
  // two bytes C2 85 in UTF-8, while U+00A0, a non-breaking space, is allowed inside a name. The
  // last entry gives its length explicitly, because otherwise the string would end before the zero
  // byte.
  const std::vector<Name> names = {{"STUDIO-PC", true},
                                   {"Café PC", true},
                                   {std::string(255, 'a'), true},
                                   {std::string(256, 'a'), false},
                                   {"", false},
                                   {"   ", false},
                                   {"PC\t1", false},
                                   {"PC\x7F", false},
                                   {"PC\xC2\x85", false},
                                   {"PC\xC2\xA0x", true},
                                   {std::string("PC\0", 3), false}};
  for (const auto& [name, valid] : names)
    EXPECT_EQ(is_valid_computer_name(name), valid) << name;
}

TEST_F(UsbTrustExchangeTest, ReplyKeysInByteOrderWithFreshSecret) {
  auto reply = handle(offer_json({}));
  ASSERT_TRUE(reply && *reply);
  const std::string text((*reply)->begin(), (*reply)->end());
  EXPECT_EQ(text.find(' '), std::string::npos);
  // The ordered type keeps the keys as they stand in the text. The plain type would sort them
  // while parsing and so hide a wrong order.
  const auto json = nlohmann::ordered_json::parse(text);
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items())
    keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"hostName", "hostPlatform", "nonce", "peer", "sharedSecret",
                                            "signingPublicKey", "version"}));
  EXPECT_EQ(json["hostName"], computer);
  EXPECT_EQ(json["hostPlatform"], "windows");
  EXPECT_EQ(json["nonce"], base64_encode(nonce));
  EXPECT_EQ(json["peer"], base64_encode(local));
  EXPECT_EQ(json["signingPublicKey"], base64_encode(receiver_key));
  EXPECT_EQ(json["version"], 1);
  EXPECT_EQ(base64_decode(json["sharedSecret"].get<std::string>())->size(), 32u);
  EXPECT_LE(text.size(), usb_trust_reply_max_bytes);

  ASSERT_TRUE(state.pending);
  // The offer came in with committed false but is kept with it set to true, the form in which the
  // matching commit will arrive.
  EXPECT_TRUE(state.pending->offer.committed);
  EXPECT_FALSE(state.pending->previous);
  // The secret is random, so the record is compared against its own here. The check two statements
  // further on ties that secret to the reply.
  EXPECT_EQ(state.pending->peer, (StoredPeer{ipad_id, "iPad13,4", state.pending->peer.secret, std::nullopt, ipad_key,
                                             protocol::Wake{77, false, false}}));
  EXPECT_EQ(base64_encode(state.pending->peer.secret), json["sharedSecret"]);
  EXPECT_TRUE(production->peers()->empty()); // an offer writes nothing
}

TEST_F(UsbTrustExchangeTest, RefusedOffersLeaveStateUnchanged) {
  // Each entry starts as a valid offer and gets a single fault, so the refusal can come only from
  // that field. The lengths miss by one byte: 15 for 16, 31 for 32 and 17 for 16.
  std::vector<OfferFields> refused(8);
  refused[0].version = 2;
  refused[1].model = "iPad13";
  refused[2].model = "Galaxy13,4";
  refused[3].device_id = base64_encode(filled<15>(1));
  refused[4].signing_key = base64_encode(filled<31>(1));
  refused[5].nonce_text = base64_encode(filled<17>(1));
  refused[6].device_id = "EBESExQVFhcYGRobHB0eHw="; // padding missing
  refused[7].endpoint = "staging";
  for (const auto& fields : refused) {
    expect_invalid(handle(offer_json(fields)));
    EXPECT_FALSE(state.pending);
    EXPECT_FALSE(state.revoke);
  }
  // Non-canonical: the last character carries bits beyond the 16 bytes.
  OfferFields loose;
  loose.device_id = base64_encode(ipad_id);
  // Sixteen bytes are 128 bits, but the 22 characters before the "==" carry 132, so the last four
  // bits must be zero. The id ends in 1F, which makes that last character 'w' (110000). An 'x'
  // (110001) would give the same bytes in a lenient decoder, yet it must be refused.
  loose.device_id[loose.device_id.size() - 3] = 'x';
  expect_invalid(handle(offer_json(loose)));
  for (std::string_view name : std::vector<std::string_view>{"", "  ", "PC\n", "PC\xC2\x9F"})
    expect_invalid(handle(offer_json({}), name));
  expect_invalid(handle("not json"));
  expect_invalid(handle(std::string(1'025, ' ')));
  EXPECT_FALSE(state.pending);
}

TEST_F(UsbTrustExchangeTest, EnvironmentWithoutSigningKeyGetsNoReply) {
  OfferFields fields;
  fields.endpoint = "lab";
  auto reply = handle(offer_json(fields));
  ASSERT_TRUE(reply.has_value());
  // A missing signing key is not an error: the call succeeds, gives no reply and leaves the state
  // as it was.
  EXPECT_FALSE(*reply);
  EXPECT_FALSE(state.pending);
  EXPECT_FALSE(state.revoke);
  // A commit with nothing pending is normally invalid. Here it is passed over quietly, because the
  // missing key is noticed first.
  fields.committed = true;
  reply = handle(offer_json(fields));
  ASSERT_TRUE(reply.has_value());
  EXPECT_FALSE(*reply);
}

TEST_F(UsbTrustExchangeTest, CommitStoresThePeerAndEndsTheExchange) {
  const auto reply = accept();
  commit();
  auto stored = production->peer(ipad_id);
  ASSERT_TRUE(stored && *stored);
  // Taken from the reply, so the comparison below proves that the iPad and the store hold the same
  // secret.
  const auto secret = decode_base64_exact<32>(reply["sharedSecret"].get<std::string>());
  ASSERT_TRUE(secret);
  EXPECT_EQ(**stored,
            (StoredPeer{ipad_id, "iPad13,4", *secret, std::nullopt, ipad_key, protocol::Wake{77, false, false}}));
  ASSERT_TRUE(state.outcome);
  EXPECT_EQ(state.outcome->peer_id, ipad_id);
  EXPECT_EQ(state.outcome->environment, WifiEnvironment::production);
  // With the outcome set and nothing pending the exchange is over, and the same state accepts no
  // further offer.
  EXPECT_FALSE(state.pending);

  // Every later trust frame of the session is refused, whatever it holds.
  expect_invalid(handle(offer_json({})));
  OfferFields commit_again;
  commit_again.committed = true;
  expect_invalid(handle(offer_json(commit_again)));
  expect_invalid(handle("{}"));
}

TEST_F(UsbTrustExchangeTest, CommitThatDiffersDiscardsThePendingOffer) {
  // Each entry differs from the pending offer in one field. All but the last would be valid offers
  // by themselves; the last fails on its version, and even that must discard the pending offer.
  std::vector<OfferFields> differing(6);
  differing[0].nonce_text = base64_encode(filled<16>(0x91));
  differing[1].wake = 78;
  differing[2].model = "iPad13,5";
  differing[3].signing_key = base64_encode(filled<32>(0x41));
  differing[4].device_id = base64_encode(filled<16>(0x11));
  differing[5].version = 2;
  for (auto fields : differing) {
    // A new offer is accepted in each round only because the mismatch in the round before cleared
    // the pending one, while no commit had ended the exchange.
    accept();
    fields.committed = true;
    expect_invalid(handle(offer_json(fields)));
    EXPECT_FALSE(state.pending);
    // The discarded offer cannot be committed afterwards either.
    OfferFields original;
    original.committed = true;
    expect_invalid(handle(offer_json(original)));
  }
  // None of the failed commits may have written anything.
  EXPECT_TRUE(production->peers()->empty());
  OfferFields lone_commit;
  lone_commit.committed = true;
  expect_invalid(handle(offer_json(lone_commit)));
}

TEST_F(UsbTrustExchangeTest, SecondOfferWhilePendingIsRefused) {
  accept();
  const auto pending = state.pending->peer;
  // Unlike a commit that differs, a second offer is refused without touching the first one. The
  // pending record keeps its secret, so the reply already sent remains valid.
  expect_invalid(handle(offer_json({})));
  ASSERT_TRUE(state.pending);
  EXPECT_EQ(state.pending->peer, pending);
}

TEST_F(UsbTrustExchangeTest, StoreChangedBetweenOfferAndCommit) {
  accept();
  // Plays another writer that saves the same peer while the offer is pending. At the time of the
  // offer the store had no such peer, so what the pending record remembers no longer agrees with
  // the store.
  ASSERT_TRUE(production->save_peer(StoredPeer{ipad_id, "Other", filled<32>(1), std::nullopt, std::nullopt, {}}));
  OfferFields fields;
  fields.committed = true;
  auto result = handle(offer_json(fields));
  ASSERT_FALSE(result.has_value());
  // This is a trust error and not the general handshake error, because the frame itself was in
  // order.
  EXPECT_EQ(result.error(),
            (TransportError{TransportError::Trust{"peer trust changed during wireless authentication"}}));
  // The other writer's record survives. The pending offer is dropped without an outcome, so the
  // commit cannot simply be sent again.
  EXPECT_EQ((*production->peer(ipad_id))->name, "Other");
  EXPECT_FALSE(state.pending);
  EXPECT_FALSE(state.outcome);
}

TEST_F(UsbTrustExchangeTest, StoredSecretNeverLeavesInAReply) {
  const protocol::TrustSecret stored_secret = filled<32>(0x55);
  struct Case {
    std::optional<protocol::PeerSigningKey> stored_key;
    std::optional<std::string> expected_endpoint;
  };
  // The stored endpoint is kept only when the key on record equals the one in the offer. With no
  // key, or with a different one, the peer is treated as new and the endpoint is dropped.
  const std::vector<Case> cases = {
      {ipad_key, "ble-id:ipad"},    // the same key: the endpoint stays, the secret does not
      {std::nullopt, std::nullopt}, // no key on record proves nothing
      {filled<32>(0x01), std::nullopt},
  };
  for (const auto& [stored_key, expected_endpoint] : cases) {
    // The commit at the end of each round closes the exchange, so the next case needs an empty
    // state.
    state = {};
    const StoredPeer stored{ipad_id, "Studio iPad", stored_secret, "ble-id:ipad", stored_key, {5, true, false}};
    ASSERT_TRUE(production->replace_peer(stored, std::nullopt));
    auto reply = handle(offer_json({}));
    ASSERT_TRUE(reply && *reply);
    const std::string text((*reply)->begin(), (*reply)->end());
    const auto json = nlohmann::json::parse(text);
    EXPECT_NE(json["sharedSecret"], base64_encode(stored_secret));
    // Nowhere in the reply, in any form.
    EXPECT_EQ(text.find(base64_encode(stored_secret)), std::string::npos);
    EXPECT_EQ(text.find(hex_encode(stored_secret)), std::string::npos);
    EXPECT_NE(state.pending->peer.secret, stored_secret);
    EXPECT_EQ(state.pending->peer.endpoint, expected_endpoint);
    // The whole earlier record is remembered, which is what lets the commit notice that the store
    // has changed since.
    EXPECT_EQ(state.pending->previous, stored);
    commit();
    const auto committed = *production->peer(ipad_id);
    EXPECT_EQ(committed->endpoint, expected_endpoint);
    EXPECT_EQ(base64_encode(committed->secret), json["sharedSecret"]);
    // Whatever key was on record before, after the commit it is the one from the offer.
    EXPECT_EQ(committed->signing_key, ipad_key);
  }
}

TEST_F(UsbTrustExchangeTest, EveryOfferDrawsANewSecret) {
  const auto first = accept()["sharedSecret"];
  // Only the session is reset. The generator runs on from where it was; seeding it again would
  // produce the first secret a second time.
  state = {};
  const auto second = accept()["sharedSecret"];
  EXPECT_NE(first, second);
}

TEST_F(UsbTrustExchangeTest, StoreAndGeneratorFailuresAreTrustErrors) {
  FailingRandom broken;
  const auto bytes = payload(offer_json({}));
  // Calls the handler directly, because the fixture's helper always passes its own working
  // generator.
  auto result = handle_usb_trust_frame(state, bytes, identities, computer, broken);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), (TransportError{TransportError::Trust{"system random generator failed"}}));
  EXPECT_FALSE(state.pending);

  // From here on the store cannot be read. The offer itself fails, before any commit, since it has
  // to look up the earlier record of the peer.
  production->poison_for_tests(protocol::MemoryTrustStore::Lock::peers);
  result = handle(offer_json({}));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), (TransportError{TransportError::Trust{"trust store lock poisoned"}}));
  EXPECT_FALSE(state.pending);
}

TEST_F(UsbTrustExchangeTest, HostRevokeTokenMatchesOpenssl) {
  accept();
  ASSERT_TRUE(state.revoke);
  EXPECT_EQ(state.revoke->peer_id, ipad_id);
  EXPECT_EQ(state.revoke->environment, WifiEnvironment::production);

  // Rebuilds the signed message by plain concatenation: the prefix, the environment name, the
  // iPad's id, the receiver's id and the nonce. The lengths add up to 29 + 10 + 16 + 16 + 16 = 87
  // bytes.
  std::string message(protocol::host_revoke_prefix);
  message += "production";
  message.append(ipad_id.begin(), ipad_id.end());
  message.append(local.begin(), local.end());
  message.append(nonce.begin(), nonce.end());
  ASSERT_EQ(message.size(), 29u + 10 + 16 + 16 + 16);
  testing::TempDir dir;
  const auto file = dir.path() / "revoke-input";
  testing::write_file(file, message);
  // Computes the HMAC-SHA256 independently, keyed with the secret from the pending offer, so this
  // must happen before a commit clears it. The key is passed in hex and the message through a
  // file, because raw bytes may contain zeros, which a command argument cannot carry.
  const std::string output = testing::run_program({"openssl", "dgst", "-sha256", "-mac", "HMAC", "-macopt",
                                                   "hexkey:" + hex_encode(state.pending->peer.secret), file.string()});
  // The digest follows the last "= " in the output. Searching from the end keeps a file name that
  // happens to contain the same characters from being taken for the separator.
  const auto equals = output.rfind("= ");
  ASSERT_NE(equals, std::string::npos) << output;
  std::string digest = output.substr(equals + 2);
  while (!digest.empty() && (digest.back() == '\n' || digest.back() == '\r'))
    digest.pop_back();
  EXPECT_EQ(hex_encode(state.revoke->token), digest);
}

} // namespace
} // namespace tessaline::usb
