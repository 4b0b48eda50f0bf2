/*
 * Checks the JSON texts of the USB trust exchange and the revoke token that follows from it,
 * without a connection. An offer is encoded and compared as exact text, and replies are built as
 * text and parsed back. The token test joins both sides: the offer's device id and nonce, with the
 * reply's secret and peer id, must give the tag that the receiver's own key derivation computes.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/base64.hpp"
#include "tools/ipad-sim/usb_trust_offer.hpp"
#include "transport/protocol/key_derivation.hpp"

namespace tessaline::ipad_sim {
namespace {

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// Counting bytes make a swapped, shifted or shortened field visible, which one repeated value
// would not. For example, filled<16>(0x20) runs from 0x20 to 0x2F.
template <std::size_t N> std::array<std::uint8_t, N> filled(std::uint8_t first) {
  std::array<std::uint8_t, N> out{};
  for (std::size_t index = 0; index < N; ++index)
    out[index] = static_cast<std::uint8_t>(first + index);
  return out;
}

TrustOffer sample_offer() {
  TrustOffer offer;
  offer.endpoint = "lab";
  offer.device_id = filled<16>(1);
  offer.signing_public_key = filled<32>(0x40);
  offer.nonce = filled<16>(0x90);
  offer.model = "iPad8,11";
  // This wake value is above 2,147,483,647, the largest signed 32-bit number, so an encoder that
  // went through a signed type would not print 4000000000.
  offer.wake = 4'000'000'000u;
  return offer;
}

// The secret and the nonce are passed in as text so that a test can supply a broken one. The other
// fields stay valid, so a refusal can be traced to what was passed.
std::string reply_text(const std::string& secret_base64, const std::string& nonce) {
  return R"({"hostName":"DESK","hostPlatform":"windows","nonce":")" + nonce + R"(","peer":")" +
         base64_encode(filled<16>(0x20)) + R"(","sharedSecret":")" + secret_base64 + R"(","signingPublicKey":")" +
         base64_encode(filled<32>(0x60)) + R"(","version":1})";
}

TEST(TrustOffer, IsCompactJsonWithTheKeysInOrder) {
  TrustOffer offer = sample_offer();
  EXPECT_EQ(encode_trust_offer(offer),
            R"({"version":1,"endpoint":"lab","deviceID":"AQIDBAUGBwgJCgsMDQ4PEA==","signingPublicKey":")" +
                base64_encode(offer.signing_public_key) + R"(","nonce":")" + base64_encode(offer.nonce) +
                R"(","model":"iPad8,11","wake":4000000000,"committed":false})");
  offer.committed = true;
  EXPECT_TRUE(encode_trust_offer(offer).ends_with(R"("committed":true})"));
}

TEST(TrustReply, ReadsAWellFormedReply) {
  const auto secret = filled<32>(0xA0);
  const auto nonce = base64_encode(filled<16>(0x90));
  auto reply = parse_trust_reply(bytes_of(reply_text(base64_encode(secret), nonce)));
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->host_name, "DESK");
  EXPECT_EQ(reply->host_platform, "windows");
  EXPECT_EQ(reply->nonce, nonce);
  EXPECT_EQ(reply->peer, filled<16>(0x20));
  EXPECT_EQ(reply->shared_secret, secret);
  EXPECT_EQ(reply->signing_public_key, filled<32>(0x60));
  EXPECT_EQ(reply->version, 1u);
}

TEST(TrustReply, RefusesWhatTheIpadCannotUse) {
  const auto nonce = base64_encode(filled<16>(0x90));
  struct Case {
    std::string text;
    std::string error;
  };
  // The second case lacks several keys, and the error names hostPlatform, the first one missing
  // after hostName. The last two share one message: valid Base64 of 16 bytes is refused just like
  // text that is not Base64.
  const Case cases[] = {
      {"[]", "trust reply: not a JSON object"},
      {R"({"hostName":"DESK"})", "trust reply: 'hostPlatform' is missing"},
      {reply_text(base64_encode(filled<16>(0)), nonce), "trust reply: 'sharedSecret' is not Base64 of 32 bytes"},
      {reply_text("not base64!", nonce), "trust reply: 'sharedSecret' is not Base64 of 32 bytes"},
  };
  for (const Case& c : cases) {
    auto reply = parse_trust_reply(bytes_of(c.text));
    ASSERT_FALSE(reply) << c.text;
    EXPECT_EQ(reply.error().message, c.error);
  }
}

TEST(RevokeToken, MatchesTheReceiversHostRevokeTagOnly) {
  const TrustOffer offer = sample_offer();
  auto reply = parse_trust_reply(bytes_of(reply_text(base64_encode(filled<32>(0xA0)), base64_encode(offer.nonce))));
  ASSERT_TRUE(reply);
  // The flag is true because the sample offer names the lab endpoint.
  const auto token = protocol::host_revoke_tag(reply->shared_secret, true, offer.device_id, reply->peer, offer.nonce);
  EXPECT_TRUE(revoke_token_matches(offer, *reply, token));
  // The production tag, a changed byte and a short token are not this exchange's.
  const auto production =
      protocol::host_revoke_tag(reply->shared_secret, false, offer.device_id, reply->peer, offer.nonce);
  EXPECT_FALSE(revoke_token_matches(offer, *reply, production));
  auto changed = token;
  // Flipping one bit of the last byte shows that the comparison covers all 32 bytes.
  changed[31] ^= 1;
  EXPECT_FALSE(revoke_token_matches(offer, *reply, changed));
  EXPECT_FALSE(revoke_token_matches(offer, *reply, std::span(token).first(31)));
}

} // namespace
} // namespace tessaline::ipad_sim
