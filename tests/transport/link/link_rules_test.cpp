#include <vector>

#include <gtest/gtest.h>

#include "tests/support/log_capture.hpp"
#include "transport/link/hello_check.hpp"
#include "transport/link/pen_back_pressure.hpp"
#include "transport/link/pong_check.hpp"
#include "transport/link/revoke_rule.hpp"
#include "transport/protocol/memory_trust_store.hpp"
#include "transport/protocol/ping_message.hpp"

namespace tessaline::link {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Reason = HelloRefusal::Reason;

Bytes ipad_hello(std::uint16_t version) {
  protocol::HelloMessage hello;
  hello.version = version;
  hello.width = 1024;
  hello.height = 768;
  hello.pencil_type = protocol::PencilType::Pro;
  hello.side = protocol::Side::Ipad;
  const auto bytes = protocol::encode_hello(hello);
  return Bytes(bytes.begin(), bytes.end());
}

std::string row_name(const ::testing::TestParamInfo<const LinkRules*>& info) { return std::string(info.param->name); }

class EveryLink : public ::testing::TestWithParam<const LinkRules*> {
protected:
  const LinkRules& rules() const { return *GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Rows, EveryLink, ::testing::ValuesIn(every_link), row_name);

TEST_P(EveryLink, HelloChecksAreTheSameOnEveryLink) {
  const std::uint16_t version = rules().hello_version;
  const Bytes valid = ipad_hello(version);
  Bytes long_hello = valid;
  long_hello.push_back(0);
  Bytes side_one = valid;
  side_one[6] = 1;
  Bytes receiver_side = valid;
  receiver_side[6] = 2;
  Bytes no_width = valid;
  no_width[8] = no_width[9] = 0;
  Bytes no_height = valid;
  no_height[10] = no_height[11] = 0;
  Bytes bad_magic = valid;
  bad_magic[0] = 'X';
  struct Case {
    const char* name;
    Bytes body;
    Reason reason;
    std::uint16_t version;
  };
  const std::vector<Case> cases = {
      {"17 bytes", long_hello, Reason::wrong_size, version},
      {"side 1", side_one, Reason::not_an_ipad, version},
      {"receiver's side", receiver_side, Reason::not_an_ipad, version},
      {"no width", no_width, Reason::not_an_ipad, version},
      {"no height", no_height, Reason::not_an_ipad, version},
      {"version below", ipad_hello(version - 1), Reason::wrong_version, static_cast<std::uint16_t>(version - 1)},
      {"version above", ipad_hello(version + 1), Reason::wrong_version, static_cast<std::uint16_t>(version + 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto checked = check_ipad_hello(rules(), c.body);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), (HelloRefusal{c.reason, std::nullopt, c.version}));
  }

  const auto short_hello = check_ipad_hello(rules(), std::span(valid).first(15));
  ASSERT_FALSE(short_hello);
  EXPECT_EQ(short_hello.error().reason, Reason::undecodable);
  ASSERT_TRUE(short_hello.error().decode_error);
  EXPECT_EQ(short_hello.error().decode_error->message(), "frame truncated: expected at least 16 bytes, got 15");
  const auto no_magic = check_ipad_hello(rules(), bad_magic);
  ASSERT_FALSE(no_magic);
  EXPECT_EQ(no_magic.error().decode_error->message(), "bad magic");

  const auto accepted = check_ipad_hello(rules(), valid);
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->width, 1024);
  EXPECT_EQ(accepted->height, 768);
}

TEST(LinkRules, VersionsAreTheLinksOwn) {
  EXPECT_EQ(cable_link.hello_version, 2);
  EXPECT_EQ(wifi_link.hello_version, 2);
  EXPECT_EQ(bluetooth_link.hello_version, 3);
  // The Bluetooth Hello is refused over the cable and Wi-Fi, and theirs over Bluetooth.
  EXPECT_EQ(check_ipad_hello(cable_link, ipad_hello(3)).error().reason, Reason::wrong_version);
  EXPECT_EQ(check_ipad_hello(wifi_link, ipad_hello(3)).error().reason, Reason::wrong_version);
  EXPECT_EQ(check_ipad_hello(bluetooth_link, ipad_hello(2)).error().reason, Reason::wrong_version);
}

TEST_P(EveryLink, PongOlderThanTheLimitIsRefusedAndFromTheFutureToo) {
  const PongRule& rule = rules().pong;
  const std::uint64_t now = 1'700'000'000'000;
  // Every link's stamp is echoed here, so the rule about the pending Ping does not decide.
  const auto age = [&](std::uint64_t years) { return pong_age(rule, now - years, now - years, now); };
  EXPECT_EQ(pong_age(rule, now + 1, now + 1, now), std::nullopt);
  EXPECT_EQ(age(rule.min_age), rule.min_age);
  if (rule.min_age > 0) {
    EXPECT_EQ(age(rule.min_age - 1), std::nullopt);
  }
  if (rule.max_age) {
    EXPECT_EQ(age(*rule.max_age), *rule.max_age);
    EXPECT_EQ(pong_round_trip(rules(), protocol::encode_ping(now - *rule.max_age - 1), now - *rule.max_age - 1, now),
              std::nullopt);
    EXPECT_EQ(age(*rule.max_age + 1), std::nullopt);
  } else {
    EXPECT_EQ(age(now), now); // the link's own liveness limit ends a silent link instead
  }
}

TEST(LinkRules, EveryLinkThatPingsWithTimedStampsHasTheFiveSecondLimit) {
  EXPECT_EQ(cable_link.pong.max_age, 5'000u);
  EXPECT_EQ(bluetooth_link.pong.max_age, 5'000u);
  EXPECT_EQ(wifi_link.pong.max_age, std::nullopt);
}

TEST(Pong, CableCountsOnlyTheEchoOfThePendingPingWithinFiveSeconds) {
  const std::uint64_t sent = 1'700'000'000'000;
  const auto body = protocol::encode_ping(sent);
  testing::LogCapture log;
  EXPECT_EQ(pong_round_trip(cable_link, body, sent, sent + 42), 42.0);
  EXPECT_EQ(pong_round_trip(cable_link, body, sent, sent), 0.0);
  EXPECT_EQ(pong_round_trip(cable_link, body, sent, sent + 5000), 5000.0);
  EXPECT_EQ(log.lines().size(), 0u);
  EXPECT_EQ(pong_round_trip(cable_link, body, sent, sent + 5001), std::nullopt);
  EXPECT_EQ(pong_round_trip(cable_link, body, sent + 1, sent + 10), std::nullopt);
  EXPECT_EQ(pong_round_trip(cable_link, body, std::nullopt, sent + 10), std::nullopt);
  EXPECT_EQ(pong_round_trip(cable_link, body, sent, sent - 1), std::nullopt); // from the future
  EXPECT_EQ(pong_round_trip(cable_link, std::span(body).first(4), sent, sent), std::nullopt);
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "debug [usb] dropping stale Pong timestamp 1700000000000");
  EXPECT_EQ(lines[4], "warning [usb] dropping Pong with 4 payload bytes");
}

TEST(Pong, BluetoothCountsStampsOneToFiveThousandMillisecondsOld) {
  const std::uint64_t now = 1'700'000'000'000;
  testing::LogCapture log;
  const auto round_trip = [&](std::uint64_t stamp) {
    return pong_round_trip(bluetooth_link, protocol::encode_ping(stamp), std::nullopt, now);
  };
  EXPECT_EQ(round_trip(now - 1), 1.0);
  EXPECT_EQ(round_trip(now - 5000), 5000.0);
  EXPECT_EQ(round_trip(now), std::nullopt);
  EXPECT_EQ(round_trip(now - 5001), std::nullopt);
  EXPECT_EQ(round_trip(now + 3), std::nullopt);
  EXPECT_EQ(pong_round_trip(bluetooth_link, Bytes(9, 0), std::nullopt, now), std::nullopt);
  EXPECT_EQ(log.lines().size(), 0u); // other Pongs are ignored without a word
}

TEST_P(EveryLink, RevokeFromTheIpad) {
  const bool takes_revoke = rules().revoke != RevokeEnding::not_taken;
  const RevokeStep refused = rules().unexpected_frame_ends_session ? RevokeStep::unexpected_frame : RevokeStep::ignore;
  EXPECT_EQ(revoke_step(rules(), {}), takes_revoke ? RevokeStep::forget_peer : refused);
  EXPECT_EQ(revoke_step(rules(), Bytes{0}), refused);
}

TEST(LinkRules, WhatEachLinkDoesWithTheIpadsRevoke) {
  EXPECT_EQ(revoke_step(cable_link, {}), RevokeStep::unexpected_frame);
  EXPECT_EQ(revoke_step(bluetooth_link, {}), RevokeStep::forget_peer);
  EXPECT_EQ(revoke_step(bluetooth_link, Bytes{1}), RevokeStep::unexpected_frame);
  EXPECT_EQ(revoke_step(wifi_link, {}), RevokeStep::forget_peer);
  EXPECT_EQ(revoke_step(wifi_link, Bytes{1}), RevokeStep::ignore);
  EXPECT_EQ(bluetooth_link.revoke, RevokeEnding::ends_as_cancelled);
  EXPECT_EQ(wifi_link.revoke, RevokeEnding::closes_in_order);
}

TEST(Revoke, ForgettingGivesTheStoredRecordAndRemovesIt) {
  protocol::MemoryTrustStore store(protocol::LocalId{});
  protocol::StoredPeer peer;
  peer.peer_id[0] = 7;
  peer.name = "Studio iPad";
  ASSERT_TRUE(store.save_peer(peer));
  auto forgotten = forget_revoked_peer(store, peer.peer_id);
  ASSERT_TRUE(forgotten) << forgotten.error().message;
  EXPECT_EQ(*forgotten, peer);
  EXPECT_EQ(store.peer(peer.peer_id).value(), std::nullopt);
  // A peer that was never stored is forgotten all the same, with nothing to name.
  auto unknown = forget_revoked_peer(store, peer.peer_id);
  ASSERT_TRUE(unknown);
  EXPECT_EQ(*unknown, std::nullopt);

  ASSERT_TRUE(store.save_peer(peer));
  store.poison_for_tests(protocol::MemoryTrustStore::Lock::peers);
  auto poisoned = forget_revoked_peer(store, peer.peer_id);
  ASSERT_FALSE(poisoned);
  EXPECT_EQ(poisoned.error().message, "trust store lock poisoned");
}

TEST(BackPressure, EachLinksRuleForAFullQueue) {
  using channels::TrySend;
  using protocol::EventType;
  struct Case {
    const LinkRules* rules;
    EventType type;
    TrySend tried;
    PenOffer offer;
  };
  const Case cases[] = {
      {&cable_link, EventType::Move, TrySend::Sent, PenOffer::delivered},
      {&cable_link, EventType::Move, TrySend::Full, PenOffer::wait_for_room},
      {&cable_link, EventType::TipDown, TrySend::Full, PenOffer::wait_for_room},
      {&cable_link, EventType::Move, TrySend::Closed, PenOffer::receiver_gone},
      {&bluetooth_link, EventType::Move, TrySend::Sent, PenOffer::delivered},
      {&bluetooth_link, EventType::Move, TrySend::Full, PenOffer::dropped},
      {&bluetooth_link, EventType::TipUp, TrySend::Full, PenOffer::dropped},
      {&bluetooth_link, EventType::TipUp, TrySend::Closed, PenOffer::receiver_gone},
      {&wifi_link, EventType::Move, TrySend::Full, PenOffer::dropped},
      {&wifi_link, EventType::FingerScroll, TrySend::Full, PenOffer::dropped},
      {&wifi_link, EventType::TipDown, TrySend::Full, PenOffer::wait_for_room},
      {&wifi_link, EventType::FingerScrollEnd, TrySend::Full, PenOffer::wait_for_room},
      {&wifi_link, EventType::HoverExit, TrySend::Sent, PenOffer::delivered},
      {&wifi_link, EventType::Move, TrySend::Closed, PenOffer::receiver_gone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.rules->name) + " " + std::string(protocol::event_type_name(c.type)));
    EXPECT_EQ(pen_offer(*c.rules, c.type, c.tried), c.offer);
  }
  for (std::uint64_t count : {1, 2, 4, 8, 1024})
    EXPECT_TRUE(logs_dropped_count(count)) << count;
  for (std::uint64_t count : {0, 3, 5, 6, 1023})
    EXPECT_FALSE(logs_dropped_count(count)) << count;
}

} // namespace
} // namespace tessaline::link
