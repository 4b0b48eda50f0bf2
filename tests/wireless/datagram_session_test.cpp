/*
 * Tests the sealed datagram protocol by passing byte buffers directly between the two sessions of
 * a DatagramPair, with no socket and no clock. seal builds a datagram with a sequence the test
 * chooses, while prepare_datagram picks the sequence itself and keeps reliable messages for
 * retransmission. open_datagram checks a datagram, updates the receiving session and returns the
 * delivered messages together with an optional reply, which a test has to feed back to the other
 * session itself. Time enters only as an argument, so retry times can be checked to the
 * millisecond.
 */
#include "wireless/datagram_session.hpp"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>

#include "support/crypto/chacha20_poly1305.hpp"
#include "tests/wireless/datagram_test_support.hpp"

namespace tessaline::wireless {
namespace {

using namespace std::chrono_literals;
using test::DatagramPair;
using test::payload_of;
using test::snapshot;

// A fixed starting instant; later times are written as offsets from it.
const Instant t0{};

// The caller chooses the sequence, which lets tests build datagrams that arrive out of order, skip
// numbers or break the rules. The session's send counter still moves on with each datagram sealed.
Bytes seal(DatagramSession& session, DatagramKind kind, std::uint32_t sequence, const Bytes& payload) {
  return seal_datagram(session, kind, sequence, payload).value();
}

// Reads the first payload byte of each delivered message, which the ordering tests set to the
// sequence number or to a marker. An empty payload makes at(0) throw, so this does not suit a
// delivered Close.
std::vector<std::uint8_t> delivered_sequences_as_bytes(const OpenedDatagram& opened) {
  std::vector<std::uint8_t> out;
  for (const auto& message : opened.delivered)
    out.push_back(message.payload.at(0));
  return out;
}

TEST(DatagramSeal, WritesTheHeaderAndEncryptsUnderTheMagicAndCounterNonce) {
  DatagramPair pair;
  const Bytes payload = {1, 2, 3};
  const Bytes datagram = seal(pair.receiver, DatagramKind::Edge, 0x01020304, payload);
  // The 29 bytes of overhead are a 13-byte header and a 16-byte authentication tag.
  ASSERT_EQ(datagram.size(), 3u + 29u);
  // The header holds the counter in eight bytes, the kind in one and the sequence in four, with
  // the low byte first: counter 1, kind 3, then 0x01020304 as 04 03 02 01.
  EXPECT_EQ(Bytes(datagram.begin(), datagram.begin() + 13), (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 3, 0x04, 0x03, 0x02, 0x01}));

  // The nonce is four fixed letters followed by the same eight counter bytes as in the header. The
  // 13 header bytes go in as associated data, so they travel readable but cannot be changed
  // without breaking the tag.
  const std::array<std::uint8_t, 12> nonce = {'T', 'S', 'W', '1', 1, 0, 0, 0, 0, 0, 0, 0};
  const auto expected =
      crypto::chacha20_poly1305_seal(pair.receiver.send_key, nonce, ByteView(datagram).first(13), payload);
  EXPECT_EQ(Bytes(datagram.begin() + 13, datagram.end()), expected.value());
  // The counter is raised before use: a new session stands at 0 and its first datagram carries 1.
  // The next one carries 2, because a nonce must not repeat under the same key.
  EXPECT_EQ(pair.receiver.send_counter, 1u);
  EXPECT_EQ(ByteView(seal(pair.receiver, DatagramKind::Edge, 1, payload)).first(8)[0], 2);
}

TEST(DatagramSeal, TheLargestPayloadFillsTwelveHundredBytesAndOneMoreIsRefused) {
  DatagramPair pair;
  // 1171 bytes of payload and 29 of overhead make exactly 1200.
  const auto largest = seal_datagram(pair.receiver, DatagramKind::Control, 1, payload_of(1171));
  ASSERT_TRUE(largest);
  EXPECT_EQ(largest->size(), 1200u);
  EXPECT_TRUE(open_datagram(pair.ipad, *largest));

  const auto too_long = seal_datagram(pair.receiver, DatagramKind::Control, 2, payload_of(1172));
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().text(), "wireless send window or counter exhausted");
  // The refused payload did not use up a counter value, so the count still stands at the one
  // datagram that was sealed.
  EXPECT_EQ(pair.receiver.send_counter, 1u);
}

TEST(DatagramSeal, ASpentCounterIsExhaustedAndStaysSpent) {
  DatagramPair pair;
  // One value is left, so a single Ping succeeds with the highest counter. A wrap to 0 after that
  // would lead to nonces already used under this key, so sealing has to keep failing, and the
  // second attempt checks that the first failure did not move the counter.
  pair.receiver.send_counter = std::numeric_limits<std::uint64_t>::max() - 1;
  EXPECT_TRUE(seal_datagram(pair.receiver, DatagramKind::Ping, 0, payload_of(8)));
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto spent = seal_datagram(pair.receiver, DatagramKind::Ping, 0, payload_of(8));
    ASSERT_FALSE(spent);
    EXPECT_EQ(spent.error().kind, WirelessErrorKind::Exhausted);
  }
}

// make is a plain function pointer, so the lambdas in the table cannot capture anything. It
// receives the session whose datagrams the receiver would normally accept, which means that only
// the fault named by the row is left to cause the refusal.
struct MalformedCase {
  std::string name;
  Bytes (*make)(DatagramSession& sender);
  friend void PrintTo(const MalformedCase& c, std::ostream* out) { *out << c.name; }
};

class MalformedDatagram : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedDatagram, IsRefusedAndChangesNothing) {
  DatagramPair pair;
  const Bytes datagram = GetParam().make(pair.ipad);
  // Making the datagram changes only the sending session. The receiver is compared before and
  // after the open, since a refused datagram must not move its replay window or its delivery
  // state.
  const auto before = snapshot(pair.receiver);
  const auto opened = open_datagram(pair.receiver, datagram);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().text(), "invalid wireless datagram");
  EXPECT_EQ(snapshot(pair.receiver), before);
}

// Takes the datagram by value and changes one byte of that copy. Offset 0 is the low byte of the
// counter, 8 is the kind and 9 is the low byte of the sequence.
Bytes with_byte(Bytes datagram, std::size_t offset, std::uint8_t value) {
  datagram.at(offset) = value;
  return datagram;
}

// Some rows change bytes after sealing, so that the header or the tag no longer fits. Others are
// sealed properly with the right key but break a rule for their kind, such as a Ping that is not
// eight bytes long, so authentication alone is not enough to accept a datagram. 28 bytes is one
// less than an empty payload needs. Sequence 65 is one too far while nothing has been delivered,
// since the window then covers 1 to 64.
INSTANTIATE_TEST_SUITE_P(
    Datagrams, MalformedDatagram,
    testing::Values(
        MalformedCase{"TwentyEightBytes", [](DatagramSession&) { return Bytes(28, 0); }},
        MalformedCase{"TwelveHundredAndOneBytes",
                      [](DatagramSession& s) {
                        // This is a valid datagram of exactly 1200 bytes, and the extra byte takes
                        // it over the limit.
                        Bytes d = seal(s, DatagramKind::Control, 1, payload_of(1171));
                        d.push_back(0);
                        return d;
                      }},
        MalformedCase{"KindZero",
                      [](DatagramSession& s) { return with_byte(seal(s, DatagramKind::Control, 1, {1}), 8, 0); }},
        MalformedCase{"KindEight",
                      [](DatagramSession& s) { return with_byte(seal(s, DatagramKind::Control, 1, {1}), 8, 8); }},
        MalformedCase{"CounterZero",
                      [](DatagramSession& s) { return with_byte(seal(s, DatagramKind::Control, 1, {1}), 0, 0); }},
        MalformedCase{"KindChangedToFast",
                      [](DatagramSession& s) { return with_byte(seal(s, DatagramKind::Control, 1, {1}), 8, 1); }},
        MalformedCase{"KindChangedToEdge",
                      [](DatagramSession& s) { return with_byte(seal(s, DatagramKind::Control, 1, {1}), 8, 3); }},
        MalformedCase{"KindChangedToAck",
                      [](DatagramSession& s) { return with_byte(seal(s, DatagramKind::Control, 1, {1}), 8, 4); }},
        MalformedCase{"KindChangedToPing",
                      [](DatagramSession& s) { return with_byte(seal(s, DatagramKind::Control, 1, {1}), 8, 5); }},
        MalformedCase{"KindChangedToPong",
                      [](DatagramSession& s) { return with_byte(seal(s, DatagramKind::Control, 1, {1}), 8, 6); }},
        MalformedCase{"KindChangedToClose",
                      [](DatagramSession& s) { return with_byte(seal(s, DatagramKind::Control, 1, {1}), 8, 7); }},
        MalformedCase{"SequenceChanged",
                      [](DatagramSession& s) { return with_byte(seal(s, DatagramKind::Control, 1, {1}), 9, 2); }},
        MalformedCase{"CounterChanged",
                      [](DatagramSession& s) { return with_byte(seal(s, DatagramKind::Control, 1, {1}), 0, 2); }},
        MalformedCase{"TagChanged",
                      [](DatagramSession& s) {
                        Bytes d = seal(s, DatagramKind::Control, 1, {1});
                        // Flips one bit in the last byte of the tag and leaves header and
                        // ciphertext as they were.
                        d.back() ^= 0x80;
                        return d;
                      }},
        MalformedCase{"ControlWithSequenceZero",
                      [](DatagramSession& s) { return seal(s, DatagramKind::Control, 0, {1}); }},
        MalformedCase{"EdgeWithSequenceZero", [](DatagramSession& s) { return seal(s, DatagramKind::Edge, 0, {1}); }},
        MalformedCase{"AckWithSequenceZero", [](DatagramSession& s) { return seal(s, DatagramKind::Ack, 0, {}); }},
        MalformedCase{"CloseWithSequenceZero", [](DatagramSession& s) { return seal(s, DatagramKind::Close, 0, {}); }},
        MalformedCase{"EmptyControl", [](DatagramSession& s) { return seal(s, DatagramKind::Control, 1, {}); }},
        MalformedCase{"EmptyFast", [](DatagramSession& s) { return seal(s, DatagramKind::Fast, 0, {}); }},
        MalformedCase{"CloseWithAPayload", [](DatagramSession& s) { return seal(s, DatagramKind::Close, 1, {1}); }},
        MalformedCase{"AckWithAPayload", [](DatagramSession& s) { return seal(s, DatagramKind::Ack, 1, {1}); }},
        MalformedCase{"PingOfSevenBytes",
                      [](DatagramSession& s) { return seal(s, DatagramKind::Ping, 0, payload_of(7)); }},
        MalformedCase{"PingOfNineBytes",
                      [](DatagramSession& s) { return seal(s, DatagramKind::Ping, 0, payload_of(9)); }},
        MalformedCase{"PingWithASequence",
                      [](DatagramSession& s) { return seal(s, DatagramKind::Ping, 1, payload_of(8)); }},
        MalformedCase{"PongOfNineBytes",
                      [](DatagramSession& s) { return seal(s, DatagramKind::Pong, 0, payload_of(9)); }},
        MalformedCase{"ControlSixtyFiveAhead",
                      [](DatagramSession& s) { return seal(s, DatagramKind::Control, 65, {1}); }},
        MalformedCase{"UnderTheWrongKey",
                      [](DatagramSession&) {
                        // Both keys differ from those of the pair, so the datagram is well formed
                        // but its tag does not verify.
                        DatagramSession stranger(test::key_of(0x33), test::key_of(0x44));
                        return seal(stranger, DatagramKind::Control, 1, {1});
                      }}),
    [](const auto& info) { return info.param.name; });

TEST(DatagramOpen, TheSameDatagramTwiceIsAReplay) {
  DatagramPair pair;
  const Bytes datagram = seal(pair.ipad, DatagramKind::Control, 1, {7});
  ASSERT_TRUE(open_datagram(pair.receiver, datagram));
  const auto before = snapshot(pair.receiver);
  // The repeat carries a counter that was already seen, so it is refused outright and gets no Ack.
  // A true retransmission has a new counter and is treated differently.
  EXPECT_FALSE(open_datagram(pair.receiver, datagram));
  EXPECT_EQ(snapshot(pair.receiver), before);
}

TEST(DatagramOpen, TheReplayWindowReachesSixtyThreeCountersBack) {
  DatagramPair pair;
  std::vector<Bytes> sent;
  // The datagram at index i carries counter i + 1, so the 65 of them cover counters 1 to 65.
  for (int i = 0; i < 65; ++i)
    sent.push_back(seal(pair.ipad, DatagramKind::Pong, 0, payload_of(8)));
  // Opening the newest first puts the top of the window at 65, so it reaches back to counter 2.
  // Counter 1 is too old even though it was not seen before, while counter 2 is accepted once.
  ASSERT_TRUE(open_datagram(pair.receiver, sent[64])); // counter 65
  EXPECT_FALSE(open_datagram(pair.receiver, sent[0])); // 64 behind
  EXPECT_TRUE(open_datagram(pair.receiver, sent[1]));  // 63 behind, unseen
  EXPECT_FALSE(open_datagram(pair.receiver, sent[1]));
  EXPECT_TRUE(open_datagram(pair.receiver, sent[40]));
  // Accepting older datagrams marks them as seen but does not pull the top back.
  EXPECT_EQ(pair.receiver.replay_top, 65u);
}

TEST(DatagramOpen, ControlMessagesArriveInOrderWhateverOrderTheyCameIn) {
  DatagramPair pair;
  std::vector<Bytes> sent;
  // The sequences 1 to 3 are assigned in the order of the calls, and the payload repeats the
  // number so that delivery order can be read from it.
  for (std::uint8_t n = 1; n <= 3; ++n)
    sent.push_back(prepare_datagram(pair.ipad, DatagramKind::Control, Bytes{n}, t0).value());

  // Message 3 comes first and is held back, so nothing is delivered. Message 1 is delivered at
  // once. Message 2 closes the gap and releases both 2 and 3.
  const std::array<std::size_t, 3> arrival = {2, 0, 1};
  const std::array<std::vector<std::uint8_t>, 3> expected = {{{}, {1}, {2, 3}}};
  for (std::size_t step = 0; step < arrival.size(); ++step) {
    const auto opened = open_datagram(pair.receiver, sent[arrival[step]]);
    ASSERT_TRUE(opened);
    EXPECT_EQ(delivered_sequences_as_bytes(*opened), expected[step]) << "arrival " << step;
    // A message is acknowledged when it arrives, even if it has to wait for delivery; otherwise
    // the sender would go on resending message 3 while 2 is missing.
    ASSERT_TRUE(opened->reply);
    // The Ack names the message it answers and clears it from the sender's retransmissions.
    EXPECT_EQ((*opened->reply)[8], static_cast<std::uint8_t>(DatagramKind::Ack));
    EXPECT_EQ((*opened->reply)[9], arrival[step] + 1);
    ASSERT_TRUE(open_datagram(pair.ipad, *opened->reply));
  }
  EXPECT_TRUE(pair.ipad.unacknowledged.empty());
  EXPECT_TRUE(pair.receiver.reorder_buffer.empty());
}

TEST(DatagramOpen, TheReceiveWindowEndsSixtyFourPastTheLastDelivered) {
  DatagramPair pair;
  ASSERT_TRUE(open_datagram(pair.receiver, seal(pair.ipad, DatagramKind::Control, 1, {1})));
  // With 1 delivered, the window covers sequences 2 to 65. Number 66 is refused although it is
  // properly sealed, while 65 is held and acknowledged.
  const auto beyond = open_datagram(pair.receiver, seal(pair.ipad, DatagramKind::Control, 66, {66}));
  EXPECT_FALSE(beyond);
  const auto last_inside = open_datagram(pair.receiver, seal(pair.ipad, DatagramKind::Control, 65, {65}));
  ASSERT_TRUE(last_inside);
  EXPECT_TRUE(last_inside->reply);
  EXPECT_TRUE(last_inside->delivered.empty());
  EXPECT_EQ(pair.receiver.reorder_buffer.size(), 1u);
}

TEST(DatagramOpen, ADuplicateBelowTheLastDeliveredIsAcknowledgedAgainOnly) {
  DatagramPair pair;
  const Bytes first = prepare_datagram(pair.ipad, DatagramKind::Control, Bytes{1}, t0).value();
  ASSERT_EQ(open_datagram(pair.receiver, first)->delivered.size(), 1u);
  // The Ack for the first copy is not passed to the sender, as if it had been lost, so the message
  // comes due again after 20 ms.
  const auto retransmitted = collect_retransmissions(pair.ipad, t0 + 20ms).value();
  ASSERT_EQ(retransmitted.size(), 1u);
  // The resent copy has a new counter and passes the replay check, but its sequence was already
  // delivered. It must be acknowledged again without a second delivery, or the sender would keep
  // resending until it gave up.
  const auto again = open_datagram(pair.receiver, retransmitted[0]);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->delivered.empty());
  ASSERT_TRUE(again->reply);
  ASSERT_TRUE(open_datagram(pair.ipad, *again->reply));
  EXPECT_TRUE(pair.ipad.unacknowledged.empty());
}

TEST(DatagramOpen, AFilledSequenceKeepsItsFirstCopy) {
  DatagramPair pair;
  // Both datagrams claim sequence 2 and wait for 1. When 1 arrives the payload 0xAA comes out, so
  // a later copy does not replace one already held.
  ASSERT_TRUE(open_datagram(pair.receiver, seal(pair.ipad, DatagramKind::Control, 2, {0xAA})));
  ASSERT_TRUE(open_datagram(pair.receiver, seal(pair.ipad, DatagramKind::Control, 2, {0xBB})));
  const auto opened = open_datagram(pair.receiver, seal(pair.ipad, DatagramKind::Control, 1, {0x01}));
  ASSERT_TRUE(opened);
  EXPECT_EQ(delivered_sequences_as_bytes(*opened), (std::vector<std::uint8_t>{0x01, 0xAA}));
}

TEST(DatagramOpen, FastSamplesBelongToTheLastDeliveredEdgeAndOnlyTheNewestCounts) {
  DatagramPair pair;
  // Prepared before the sender had an Edge, so this sample belongs to an earlier epoch than the
  // two prepared after it. The four datagrams take counters 1 to 4 in this order but are opened as
  // 3, 2, 1, 4.
  const Bytes old_epoch = prepare_datagram(pair.ipad, DatagramKind::Fast, Bytes{0xF0}, t0).value();
  const Bytes edge = prepare_datagram(pair.ipad, DatagramKind::Edge, Bytes{0xE1}, t0).value();
  const Bytes early = prepare_datagram(pair.ipad, DatagramKind::Fast, Bytes{0xF1}, t0).value();
  const Bytes late = prepare_datagram(pair.ipad, DatagramKind::Fast, Bytes{0xF2}, t0).value();
  EXPECT_EQ(late[9], 1); // a Fast datagram names the sender's last Edge

  // Before the Edge arrives its samples are of an unknown epoch.
  EXPECT_TRUE(open_datagram(pair.receiver, early)->delivered.empty());
  EXPECT_EQ(open_datagram(pair.receiver, edge)->delivered.size(), 1u);
  EXPECT_EQ(pair.receiver.last_delivered_edge, 1u);
  // Its counter is unseen and within the replay window, so the datagram opens, but its epoch is
  // over and the sample is dropped without an error.
  EXPECT_TRUE(open_datagram(pair.receiver, old_epoch)->delivered.empty());
  const auto newest = open_datagram(pair.receiver, late);
  ASSERT_EQ(newest->delivered.size(), 1u);
  EXPECT_EQ(newest->delivered[0], (DeliveredMessage{{0xF2}, DatagramKind::Fast}));
  // Fast samples are not acknowledged; a lost one is simply followed by the next.
  EXPECT_FALSE(newest->reply);
}

TEST(DatagramOpen, APingIsAnsweredWithAPongThatEchoesItsEightBytes) {
  DatagramPair pair;
  const Bytes stamp = {1, 2, 3, 4, 5, 6, 7, 8};
  const auto opened = open_datagram(pair.receiver, prepare_datagram(pair.ipad, DatagramKind::Ping, stamp, t0).value());
  ASSERT_TRUE(opened);
  // The Ping itself is not handed on as a message. Its only effect for the caller is the reply
  // that has to be sent back.
  EXPECT_TRUE(opened->delivered.empty());
  ASSERT_TRUE(opened->reply);
  const auto pong = open_datagram(pair.ipad, *opened->reply);
  ASSERT_TRUE(pong);
  // On the side that asked, the Pong is delivered with the original eight bytes, so the asker can
  // match it to its Ping.
  ASSERT_EQ(pong->delivered.size(), 1u);
  EXPECT_EQ(pong->delivered[0], (DeliveredMessage{stamp, DatagramKind::Pong}));
  // A Ping is not a reliable message, so nothing is left waiting for an Ack.
  EXPECT_TRUE(pair.ipad.unacknowledged.empty());
}

TEST(DatagramOpen, DeliveryStopsAtTheClose) {
  DatagramPair pair;
  // The messages arrive backwards as 3, 2, 1, with the Close as number 2. Once 1 fills the gap, 1
  // and the Close are delivered and delivery ends there, so 3 stays in the reorder buffer.
  ASSERT_TRUE(open_datagram(pair.receiver, seal(pair.ipad, DatagramKind::Control, 3, {3})));
  ASSERT_TRUE(open_datagram(pair.receiver, seal(pair.ipad, DatagramKind::Close, 2, {})));
  const auto opened = open_datagram(pair.receiver, seal(pair.ipad, DatagramKind::Control, 1, {1}));
  ASSERT_TRUE(opened);
  ASSERT_EQ(opened->delivered.size(), 2u);
  EXPECT_EQ(opened->delivered[1].kind, DatagramKind::Close);
  EXPECT_EQ(pair.receiver.reorder_buffer.count(3), 1u);
}

TEST(DatagramAck, AcknowledgingTheCloseWithNothingElseOutstandingClosesTheLink) {
  DatagramPair pair;
  ASSERT_TRUE(prepare_datagram(pair.receiver, DatagramKind::Control, Bytes{1}, t0));
  ASSERT_TRUE(prepare_datagram(pair.receiver, DatagramKind::Close, {}, t0));

  // The Control message has sequence 1 and the Close has 2. An Ack covers just the sequence it
  // names, so this one leaves message 1 outstanding and the link is not closed yet.
  const auto close_acked = open_datagram(pair.receiver, seal(pair.ipad, DatagramKind::Ack, 2, {}));
  ASSERT_TRUE(close_acked);
  EXPECT_TRUE(pair.receiver.close_acknowledged);
  EXPECT_FALSE(close_acked->closed);
  // An Ack for a sequence that was not sent is accepted without effect, and it must not report the
  // link as closed.
  const auto unknown = open_datagram(pair.receiver, seal(pair.ipad, DatagramKind::Ack, 9, {}));
  ASSERT_TRUE(unknown);
  EXPECT_FALSE(unknown->closed);
  const auto all_acked = open_datagram(pair.receiver, seal(pair.ipad, DatagramKind::Ack, 1, {}));
  ASSERT_TRUE(all_acked);
  // Message 1 was the last one outstanding and the Close is already acknowledged, so this Ack
  // completes the closing.
  EXPECT_TRUE(all_acked->closed);
}

TEST(DatagramPrepare, AtMostSixtyFourReliableMessagesAreInFlight) {
  DatagramPair pair;
  // Control and Edge messages alternate to show that they share one limit of 64.
  for (int i = 0; i < 64; ++i)
    ASSERT_TRUE(prepare_datagram(pair.receiver, i % 2 ? DatagramKind::Edge : DatagramKind::Control, Bytes{1}, t0));
  const auto counter = pair.receiver.send_counter;
  const auto refused = prepare_datagram(pair.receiver, DatagramKind::Control, Bytes{1}, t0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, WirelessErrorKind::Exhausted);
  // The refusal comes before anything is sealed, so no counter value is lost.
  EXPECT_EQ(pair.receiver.send_counter, counter);
  // Unreliable kinds are not held back by the window.
  EXPECT_TRUE(prepare_datagram(pair.receiver, DatagramKind::Fast, Bytes{1}, t0));
  // One Ack frees one place, even though messages 1 to 63 are still outstanding, and a Close needs
  // such a place like the other reliable kinds.
  ASSERT_TRUE(open_datagram(pair.receiver, seal(pair.ipad, DatagramKind::Ack, 64, {})));
  EXPECT_TRUE(prepare_datagram(pair.receiver, DatagramKind::Close, {}, t0));
}

TEST(DatagramPrepare, TheSequenceSpaceDoesNotWrap) {
  DatagramPair pair;
  // One sequence is left, 0xFFFFFFFF, whose low byte is the 0xFF checked below. The next would
  // wrap to 0, which a receiver refuses for reliable kinds.
  pair.receiver.last_sent_sequence = std::numeric_limits<std::uint32_t>::max() - 1;
  const Bytes last = prepare_datagram(pair.receiver, DatagramKind::Control, Bytes{1}, t0).value();
  EXPECT_EQ(last[9], 0xFF);
  const auto spent = prepare_datagram(pair.receiver, DatagramKind::Control, Bytes{1}, t0);
  ASSERT_FALSE(spent);
  EXPECT_EQ(spent.error().kind, WirelessErrorKind::Exhausted);
}

TEST(DatagramRetransmit, ResendsAtTwentySixtyFiveThenEveryNinetyMillisecondsAndGivesUpAtOneAndAHalfSeconds) {
  DatagramPair pair;
  ASSERT_TRUE(prepare_datagram(pair.receiver, DatagramKind::Control, Bytes{1}, t0));

  std::vector<long> resent_at;
  // The walk goes forward one millisecond at a time, so the recorded values are the exact moments
  // at which a resend comes due.
  for (long ms = 0; ms < 1500; ++ms) {
    const auto resent = collect_retransmissions(pair.receiver, t0 + std::chrono::milliseconds(ms));
    ASSERT_TRUE(resent) << ms;
    for (const auto& datagram : *resent) {
      resent_at.push_back(ms);
      EXPECT_EQ(datagram[9], 1); // same sequence, new counter
    }
  }
  // The waits are 20, 45 and then 90 ms: 20, 65, 155, 245 and so on up to 1415. The next retry
  // would fall at 1505, after the limit of 1500 ms at which the sender gives up.
  const std::vector<long> expected = {20,  65,  155, 245,  335,  425,  515,  605, 695,
                                      785, 875, 965, 1055, 1145, 1235, 1325, 1415};
  EXPECT_EQ(resent_at, expected);
  const auto timed_out = collect_retransmissions(pair.receiver, t0 + 1500ms);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().text(), "wireless peer timed out");
}

TEST(DatagramRetransmit, TheDeadlineIsTheEarliestRetryOrGiveUp) {
  DatagramPair pair;
  EXPECT_FALSE(next_retransmit_deadline(pair.receiver));
  ASSERT_TRUE(prepare_datagram(pair.receiver, DatagramKind::Control, Bytes{1}, t0));
  ASSERT_TRUE(prepare_datagram(pair.receiver, DatagramKind::Edge, Bytes{2}, t0 + 5ms));
  // The two messages come due at 20 ms and at 5 + 20 = 25 ms, and the earlier one sets the
  // deadline.
  EXPECT_EQ(next_retransmit_deadline(pair.receiver), t0 + 20ms);

  // Followed from deadline to deadline, the retries land on the same instants as a millisecond walk would find.
  std::vector<Instant> due;
  Instant now = t0;
  // Collecting at a deadline moves that message's next retry later, which is what lets the loop
  // advance. It ends when the first message reaches its limit and collecting fails.
  while (auto deadline = next_retransmit_deadline(pair.receiver)) {
    now = *deadline;
    due.push_back(now);
    if (!collect_retransmissions(pair.receiver, now))
      break;
  }
  ASSERT_GE(due.size(), 4u);
  EXPECT_EQ(due[0], t0 + 20ms);
  EXPECT_EQ(due[1], t0 + 25ms);
  EXPECT_EQ(due[2], t0 + 65ms);
  EXPECT_EQ(due[3], t0 + 70ms);
  // The first message gives up at 1500 ms, before its next retry at 1505, so the give-up time is
  // the last deadline. The second message, sent 5 ms later, does not get that far.
  EXPECT_EQ(due.back(), t0 + 1500ms);

  // An acknowledged message no longer counts.
  DatagramPair fresh;
  ASSERT_TRUE(prepare_datagram(fresh.receiver, DatagramKind::Control, Bytes{1}, t0));
  ASSERT_TRUE(open_datagram(fresh.receiver, seal(fresh.ipad, DatagramKind::Ack, 1, {})));
  EXPECT_FALSE(next_retransmit_deadline(fresh.receiver));
}

} // namespace
} // namespace tessaline::wireless
