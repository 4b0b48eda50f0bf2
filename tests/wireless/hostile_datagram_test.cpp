// Whatever arrives on the link's socket, the datagram layer refuses it without a fault and without disturbing the
// session it was aimed at: the session then carries on with the real peer as if nothing had come.

#include <gtest/gtest.h>

#include "support/crypto/random_source.hpp"
#include "tests/wireless/datagram_test_support.hpp"
#include "transport/protocol/byte_order.hpp"
#include "wireless/datagram_session.hpp"

namespace tessaline::wireless {
namespace {

using test::DatagramPair;
using test::snapshot;

const Instant t0{};

Bytes random_bytes(crypto::RandomSource& random, std::size_t size) {
  Bytes out(size);
  EXPECT_TRUE(random.fill(out));
  return out;
}

// The receiver has taken messages 1 and 2 and holds 4 ahead of the gap, so a stray datagram could wrongly fill,
// deliver or reorder something.
class HostileDatagrams : public testing::Test {
protected:
  void SetUp() override {
    for (std::uint8_t n = 1; n <= 4; ++n)
      sent.push_back(prepare_datagram(pair.ipad, DatagramKind::Control, Bytes{n}, t0).value());
    for (std::size_t index : {0u, 1u, 3u})
      ASSERT_TRUE(open_datagram(pair.receiver, sent[index]));
    before = snapshot(pair.receiver);
  }

  void expect_refused(const Bytes& datagram, const std::string& what) {
    const auto opened = open_datagram(pair.receiver, datagram);
    ASSERT_FALSE(opened) << what;
    EXPECT_EQ(opened.error().kind, WirelessErrorKind::Packet) << what;
    ASSERT_EQ(snapshot(pair.receiver), before) << what;
  }

  // The real peer's next messages still arrive in order.
  void expect_session_intact() {
    const auto gap_filled = open_datagram(pair.receiver, sent[2]);
    ASSERT_TRUE(gap_filled);
    ASSERT_EQ(gap_filled->delivered.size(), 2u);
    EXPECT_EQ(gap_filled->delivered[0].payload, Bytes{3});
    EXPECT_EQ(gap_filled->delivered[1].payload, Bytes{4});
    const auto next =
        open_datagram(pair.receiver, prepare_datagram(pair.ipad, DatagramKind::Control, Bytes{5}, t0).value());
    ASSERT_TRUE(next);
    ASSERT_EQ(next->delivered.size(), 1u);
    EXPECT_EQ(next->delivered[0].payload, Bytes{5});
  }

  DatagramPair pair;
  std::vector<Bytes> sent;
  test::SessionSnapshot before{};
  crypto::DeterministicRandomSource random{33};
};

TEST_F(HostileDatagrams, RandomBytesOfEveryLengthUpToThirteenHundred) {
  for (std::size_t size = 0; size <= 1300; ++size)
    expect_refused(random_bytes(random, size), "random bytes of length " + std::to_string(size));
  expect_session_intact();
}

TEST_F(HostileDatagrams, AValidLookingHeaderOfEveryKindWithAForgedTag) {
  for (std::size_t size = datagram_min_size; size <= datagram_max_size; size += 7) {
    Bytes datagram = random_bytes(random, size);
    protocol::bytes::write_u64(datagram, 0, pair.receiver.replay_top + 1 + size % 5);
    datagram[8] = static_cast<std::uint8_t>(1 + size % 7);
    protocol::bytes::write_u64(datagram, 9, 3); // writes the sequence and 4 ciphertext bytes
    expect_refused(datagram, "forged tag, length " + std::to_string(size));
  }
  expect_session_intact();
}

TEST_F(HostileDatagrams, ReplaysOfEverythingAlreadyAccepted) {
  for (std::size_t index : {0u, 1u, 3u, 1u, 0u})
    expect_refused(sent[index], "replay of message " + std::to_string(index + 1));
  expect_session_intact();
}

TEST_F(HostileDatagrams, ReorderedCopiesAreTakenOnceAndInOrder) {
  // Retransmissions are new datagrams of the same messages: every copy is acknowledged, none delivered twice.
  const auto copies = collect_retransmissions(pair.ipad, t0 + first_retransmit_delay).value();
  ASSERT_EQ(copies.size(), 4u);
  struct Arrival {
    std::size_t copy;
    bool accepted;
  };
  const Arrival arrivals[] = {{3, true}, {2, true}, {0, true}, {1, true}, {2, false}};
  std::vector<std::uint8_t> delivered;
  for (const auto& [copy, accepted] : arrivals) {
    const auto opened = open_datagram(pair.receiver, copies[copy]);
    ASSERT_EQ(opened.has_value(), accepted) << "copy of message " << copy + 1;
    if (!opened)
      continue;
    EXPECT_TRUE(opened->reply);
    for (const auto& message : opened->delivered)
      delivered.push_back(message.payload.at(0));
  }
  EXPECT_EQ(delivered, (std::vector<std::uint8_t>{3, 4}));
  EXPECT_EQ(pair.receiver.last_delivered_sequence, 4u);
}

TEST_F(HostileDatagrams, SingleBitFlipsOfAValidDatagram) {
  const Bytes valid = seal_datagram(pair.ipad, DatagramKind::Control, 3, Bytes{3, 3, 3}).value();
  for (std::size_t bit = 0; bit < valid.size() * 8; ++bit) {
    Bytes flipped = valid;
    flipped[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    expect_refused(flipped, "bit " + std::to_string(bit) + " flipped");
  }
  const auto opened = open_datagram(pair.receiver, valid);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->delivered.size(), 2u);
}

} // namespace
} // namespace tessaline::wireless
