/*
 * Checks read_dns_name on hand-built bytes: which names it accepts, which it refuses and where it
 * leaves the position. On success the position moves behind the name as it stands at the start,
 * not behind the target of a pointer; on refusal it stays put. The limits are tested from both
 * sides: 255 bytes, 127 labels and 127 steps pass, one more of each fails.
 */
#include "wireless/discovery/dns_name_reader.hpp"

#include <gtest/gtest.h>

#include "tests/wireless/discovery/message_builder.hpp"

namespace tessaline::discovery {
namespace {

using testing::MessageBuilder;

DnsName name(std::vector<std::string> labels) { return DnsName{std::move(labels)}; }

TEST(ReadDnsName, ReadsLabelsLowerCasedAndMovesBehindTheName) {
  const auto message = MessageBuilder().raw("xx").name({"My-iPad", "LOCAL"}).raw("tail").bytes();
  std::size_t position = 2;
  EXPECT_EQ(read_dns_name(message, position), name({"my-ipad", "local"}));
  // Two bytes skipped, then a length byte before each label (7 and 5 letters) and the final zero:
  // 17, where "tail" begins.
  EXPECT_EQ(position, 2u + 1 + 7 + 1 + 5 + 1);
}

TEST(ReadDnsName, FollowsABackwardChainAndEndsBehindTheFirstPointer) {
  MessageBuilder builder;
  builder.name({"local"});                          // offset 0
  builder.name_then_pointer({"_udp"}, 0);           // offset 7
  const std::size_t start = builder.size();         // offset 14
  builder.name_then_pointer({"ipad"}, 7).raw("zz"); // ipad -> _udp -> local
  std::size_t position = start;
  EXPECT_EQ(read_dns_name(builder.bytes(), position), name({"ipad", "_udp", "local"}));
  // From 14, the label "ipad" takes 5 bytes and its pointer 2, so reading resumes at 21, on "zz",
  // although the rest of the name came from offsets 7 and 0.
  EXPECT_EQ(position, start + 5 + 2);
}

TEST(ReadDnsName, AcceptsANameOfExactly255Bytes) {
  // Four labels of 63 bytes and a final one of 1 byte: 4 * 64 + 2 + the zero would be 259; three of 63 and
  // one of 61 give 3 * 64 + 62 + 1 = 255.
  const std::string long_label(63, 'a');
  const std::string last(61, 'b');
  const auto exact = MessageBuilder().name({long_label, long_label, long_label, last}).bytes();
  ASSERT_EQ(exact.size(), 255u);
  std::size_t position = 0;
  ASSERT_TRUE(read_dns_name(exact, position));
  EXPECT_EQ(position, 255u);

  // One letter more makes the last label 62 long: 3 * 64 + 63 + 1 = 256.
  const auto over = MessageBuilder().name({long_label, long_label, long_label, last + "b"}).bytes();
  position = 0;
  EXPECT_FALSE(read_dns_name(over, position));
  EXPECT_EQ(position, 0u);
}

TEST(ReadDnsName, CountsBytesBehindPointersToo) {
  // 192 bytes of labels, then a pointer back to 63 more: with the final zero the name is 256 bytes.
  MessageBuilder builder;
  // With its length byte this label counts 63. One letter less would bring the whole name to 255,
  // which is accepted.
  builder.name({std::string(62, 'c')});
  const std::size_t start = builder.size();
  builder.name_then_pointer({std::string(63, 'a'), std::string(63, 'a'), std::string(63, 'a')}, 0);
  std::size_t position = start;
  EXPECT_FALSE(read_dns_name(builder.bytes(), position));
}

struct BadName {
  const char* name;
  std::vector<std::uint8_t> bytes;
  std::size_t start;
};
// GoogleTest prints a failing case through this, so the log shows its name instead of a byte dump.
void PrintTo(const BadName& c, std::ostream* out) { *out << c.name; }

class ReadDnsNameRefuses : public ::testing::TestWithParam<BadName> {};

TEST_P(ReadDnsNameRefuses, WithoutMovingThePosition) {
  std::size_t position = GetParam().start;
  EXPECT_FALSE(read_dns_name(GetParam().bytes, position));
  EXPECT_EQ(position, GetParam().start);
}

std::vector<std::uint8_t> chain_of_pointers(std::size_t count) {
  // A name at offset 0, then `count` pointers each to the one before it.
  MessageBuilder builder;
  // Takes 3 bytes (length, letter, zero), so pointer i, counted from 0, sits at 3 + 2 * i.
  builder.name({"a"});
  // Written whatever the count, so count must be at least 1.
  builder.pointer(0);
  for (std::size_t i = 1; i < count; ++i)
    builder.pointer(3 + 2 * (i - 1));
  return builder.bytes();
}

// Each label takes 2 bytes and the end 1, so 127 labels fill exactly 255 bytes and 128 need 257.
std::vector<std::uint8_t> many_labels(std::size_t count) {
  MessageBuilder builder;
  for (std::size_t i = 0; i < count; ++i)
    builder.u8(1).raw("x");
  return builder.u8(0).bytes();
}

// Lengths 64 and 191 are the two ends of the gap between the longest label, 63, and the first
// pointer byte, 0xc0. PointerLoopThroughLabel points backwards from offset 2 to 0, yet reads the
// same label again, so a check on direction alone would not stop it. The chain case starts at the
// 129th pointer, offset 259.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadDnsNameRefuses,
    ::testing::Values(BadName{"Empty", {}, 0}, BadName{"StartPastTheEnd", {0}, 1},
                      BadName{"NoFinalZero", MessageBuilder().u8(3).raw("abc").bytes(), 0},
                      BadName{"LabelRunsOffTheEnd", MessageBuilder().u8(5).raw("abc").bytes(), 0},
                      BadName{"LabelLength64", MessageBuilder().u8(64).raw(std::string(64, 'a')).u8(0).bytes(), 0},
                      BadName{"LabelLength191", MessageBuilder().u8(191).bytes(), 0},
                      BadName{"PointerCutOff", MessageBuilder().u8(0xc0).bytes(), 0},
                      BadName{"PointerForward", MessageBuilder().pointer(2).name({"a"}).bytes(), 0},
                      BadName{"PointerToItself", MessageBuilder().raw("ab").pointer(2).bytes(), 2},
                      BadName{"PointerLoopThroughLabel", MessageBuilder().u8(1).raw("a").pointer(0).bytes(), 0},
                      BadName{"PointerIntoLongerChainThan128Steps", chain_of_pointers(130), 3 + 2 * 128},
                      BadName{"MoreThan127Labels", many_labels(128), 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadDnsName, FollowsUpTo126PointersAfterOneLabel) {
  // One label and 126 pointers are 127 steps; one pointer more reaches 128.
  const auto bytes = chain_of_pointers(126);
  // Offset 253, the last of the 126 pointers; starting there walks the whole chain down to the
  // label.
  std::size_t position = 3 + 2 * 125;
  EXPECT_EQ(read_dns_name(bytes, position), name({"a"}));
  const auto longer = chain_of_pointers(127);
  position = 3 + 2 * 126;
  EXPECT_FALSE(read_dns_name(longer, position));
}

TEST(ReadDnsName, Reads127OneByteLabels) {
  const auto bytes = many_labels(127);
  std::size_t position = 0;
  const auto read = read_dns_name(bytes, position);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->labels.size(), 127u);
}

} // namespace
} // namespace tessaline::discovery
