/*
 * Tests the parsing of a service's TXT strings and the check of a service type name. Strings first
 * become a key map through build_txt_map, and parse_service_txt then reads the fields from it.
 * Faults come in two grades: a bad version, id, port or repeated key loses the whole record, while
 * a bad presence field loses only the presence part. The last part runs validate_service_type over
 * accepted and refused names.
 */
#include "wireless/discovery/service_txt.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wireless/discovery/service_type.hpp"

namespace tessaline::discovery {
namespace {

// Sixteen bytes take 24 base64 characters including the two padding signs. The table's bad ids
// each change one aspect of this string.
const std::string id_key = "id=AAECAwQFBgcICQoLDA0ODw=="; // bytes 0 to 15
const PeerId id_bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
// The hyphens separate groups of 8, 4, 4, 4 and 12 hex digits, which give the 16 bytes below in
// the order written.
const std::string instance_key = "instance=0123abcd-4567-89ef-0123-456789abcdef";
const InstanceId instance_bytes{0x01, 0x23, 0xab, 0xcd, 0x45, 0x67, 0x89, 0xef,
                                0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};

// Runs both stages as one. A refusal by either gives nullopt, so the table states that a record is
// rejected but not which stage did it.
std::optional<ServiceTxt> parse(const std::vector<std::string>& strings) {
  const auto keys = build_txt_map(strings);
  if (!keys)
    return std::nullopt;
  return parse_service_txt(*keys);
}

// Ordered from worst to best: the whole record refused, the record kept with its id but without
// presence, and the record kept with presence.
enum class Outcome { rejected, no_presence, presence };

struct TxtCase {
  const char* name;
  std::vector<std::string> strings;
  Outcome outcome;
};
void PrintTo(const TxtCase& c, std::ostream* out) { *out << c.name; }

class ServiceTxtRules : public ::testing::TestWithParam<TxtCase> {};

TEST_P(ServiceTxtRules, DecideWhatOfTheRecordIsKept) {
  const auto txt = parse(GetParam().strings);
  switch (GetParam().outcome) {
  case Outcome::rejected:
    // The message is evaluated only when the expectation fails, which is when txt holds a value,
    // so an empty optional is not read here.
    EXPECT_FALSE(txt) << debug_string(*txt);
    break;
  case Outcome::no_presence:
    ASSERT_TRUE(txt);
    // Checking the id proves that the rest of the record outlived its bad or absent presence
    // fields.
    EXPECT_EQ(txt->id, id_bytes);
    EXPECT_FALSE(txt->presence) << debug_string(*txt);
    break;
  case Outcome::presence:
    ASSERT_TRUE(txt);
    EXPECT_TRUE(txt->presence);
    break;
  }
}

// Starts from the smallest valid record, version and id, so whatever a row adds is the only reason
// for its outcome.
std::vector<std::string> with(std::vector<std::string> extra) {
  std::vector<std::string> strings{"v=1", id_key};
  strings.insert(strings.end(), extra.begin(), extra.end());
  return strings;
}

// Adds a valid instance but neither busy nor wake. Presence needs all three, so rows supply the
// other two or leave one out on purpose.
std::vector<std::string> presence_with(std::vector<std::string> extra) {
  auto strings = with({instance_key});
  strings.insert(strings.end(), extra.begin(), extra.end());
  return strings;
}

// Ids must be padded standard base64 of exactly 16 bytes with the unused trailing bits zero. Ports
// are strict decimals, so 080 is refused and 65536 is one too many for 16 bits, whereas wake
// allows leading zeros and goes up to 4294967295, the largest 32-bit value. An owner fits only
// with busy=1 and a target only with busy=0; both need eight lowercase hex digits, though the
// instance may use capitals. The byte 0xff never occurs in UTF-8. A string without an equals sign
// is ignored.
INSTANTIATE_TEST_SUITE_P(
    Table, ServiceTxtRules,
    ::testing::Values(
        TxtCase{"OnlyVersionAndId", with({}), Outcome::no_presence},
        TxtCase{"IdWithoutPadding", {"v=1", "id=AAECAwQFBgcICQoLDA0ODw"}, Outcome::rejected},
        TxtCase{"IdOfFifteenBytes", {"v=1", "id=AAECAwQFBgcICQoLDA0O"}, Outcome::rejected},
        TxtCase{"IdOfSeventeenBytes", {"v=1", "id=AAECAwQFBgcICQoLDA0ODxA="}, Outcome::rejected},
        TxtCase{"IdWithUrlSafeAlphabet", {"v=1", "id=-_-_-_-_-_-_-_-_-_-_-w=="}, Outcome::rejected},
        TxtCase{"IdWithNonCanonicalTrailingBits", {"v=1", "id=AAECAwQFBgcICQoLDA0ODx=="}, Outcome::rejected},
        TxtCase{"NoId", {"v=1"}, Outcome::rejected}, TxtCase{"VersionTwo", {"v=2", id_key}, Outcome::rejected},
        TxtCase{"VersionWithLeadingZero", {"v=01", id_key}, Outcome::rejected},
        TxtCase{"NoVersion", {id_key}, Outcome::rejected},
        TxtCase{"VersionKeyInCapitals", {"V=1", id_key}, Outcome::rejected},
        TxtCase{"PortWithLeadingZero", with({"p=080"}), Outcome::rejected},
        TxtCase{"PortWithSign", with({"p=+80"}), Outcome::rejected},
        TxtCase{"PortZero", with({"p=0"}), Outcome::rejected},
        TxtCase{"PortOverRange", with({"p=65536"}), Outcome::rejected},
        TxtCase{"PortEmpty", with({"p="}), Outcome::rejected},
        TxtCase{"ModelTwice", with({"model=a", "model=b"}), Outcome::rejected},
        TxtCase{"StringWithoutEquals", with({"flag", ""}), Outcome::no_presence},
        TxtCase{"NotUtf8", with({"model=\xff"}), Outcome::rejected},
        TxtCase{"BusyWithOwner", presence_with({"busy=1", "wake=7", "owner=0a1b2c3d"}), Outcome::presence},
        TxtCase{"OwnerInCapitals", presence_with({"busy=1", "wake=7", "owner=0A1B2C3D"}), Outcome::no_presence},
        TxtCase{"IdleWithOwner", presence_with({"busy=0", "wake=7", "owner=0a1b2c3d"}), Outcome::no_presence},
        TxtCase{"BusyWithTarget", presence_with({"busy=1", "wake=7", "target=0a1b2c3d"}), Outcome::no_presence},
        TxtCase{"IdleWithTarget", presence_with({"busy=0", "wake=7", "target=0a1b2c3d"}), Outcome::presence},
        TxtCase{"TargetOfSevenDigits", presence_with({"busy=0", "wake=7", "target=0a1b2c3"}), Outcome::no_presence},
        TxtCase{"BusyNotABit", presence_with({"busy=2", "wake=7"}), Outcome::no_presence},
        TxtCase{"WakeWithSign", presence_with({"busy=0", "wake=+7"}), Outcome::no_presence},
        TxtCase{"WakeEmpty", presence_with({"busy=0", "wake="}), Outcome::no_presence},
        TxtCase{"WakeOver32Bits", presence_with({"busy=0", "wake=4294967296"}), Outcome::no_presence},
        TxtCase{"WakeLargest", presence_with({"busy=0", "wake=4294967295"}), Outcome::presence},
        TxtCase{"WakeWithLeadingZeros", presence_with({"busy=0", "wake=0007"}), Outcome::presence},
        TxtCase{"NoWake", presence_with({"busy=0"}), Outcome::no_presence},
        TxtCase{"NoInstance", with({"busy=0", "wake=1"}), Outcome::no_presence},
        TxtCase{"InstanceHyphenMoved", with({"instance=0123abcd4-567-89ef-0123-456789abcdef", "busy=0", "wake=1"}),
                Outcome::no_presence},
        TxtCase{"InstanceInCapitals", with({"instance=0123ABCD-4567-89EF-0123-456789ABCDEF", "busy=0", "wake=1"}),
                Outcome::presence},
        TxtCase{"InstanceWithNonHexDigit", with({"instance=0123abcg-4567-89ef-0123-456789abcdef", "busy=0", "wake=1"}),
                Outcome::no_presence}),
    [](const auto& info) { return std::string(info.param.name); });

// The extra strings check tolerance as well: "note" is an unknown key whose value contains an
// equals sign, and the last string has an empty key. Neither may disturb the known fields.
TEST(ServiceTxt, KeepsEveryFieldOfAFullRecord) {
  const auto txt = parse(
      presence_with({"busy=1", "wake=0007", "owner=0a1b2c3d", "model=iPad14,5", "p=80", "note=a=b", "=empty key"}));
  ASSERT_TRUE(txt);
  EXPECT_EQ(txt->model, "iPad14,5");
  EXPECT_EQ(txt->port, 80);
  EXPECT_EQ(txt->id, id_bytes);
  ASSERT_TRUE(txt->presence);
  EXPECT_EQ(txt->presence->instance, instance_bytes);
  // Written as 0007 in the record; the number is kept, not its spelling.
  EXPECT_EQ(txt->presence->wake, 7u);
  EXPECT_TRUE(txt->presence->busy);
  // Eight hex digits give four bytes, in the order written.
  EXPECT_EQ(txt->presence->owner, (PresenceTag{0x0a, 0x1b, 0x2c, 0x3d}));
  EXPECT_FALSE(txt->presence->target);
}

// A missing model and a missing port are reported differently: the model is plain text and becomes
// empty, while the port is optional, so its absence can be told from a value.
TEST(ServiceTxt, AnAbsentModelIsEmptyAndNoPortIsGiven) {
  const auto txt = parse(with({}));
  ASSERT_TRUE(txt);
  EXPECT_EQ(txt->model, "");
  EXPECT_FALSE(txt->port);
}

// Later equals signs belong to the value, so "a=b=c" gives the key a with b=c. An empty key or
// value is kept, and a string without the sign gets no entry.
TEST(ServiceTxtMap, SplitsAtTheFirstEqualsSign) {
  const auto keys = build_txt_map(std::vector<std::string>{"a=b=c", "=x", "e=", "skipped"});
  ASSERT_TRUE(keys);
  EXPECT_EQ(*keys, (TxtMap{{"a", "b=c"}, {"", "x"}, {"e", ""}}));
}

// Two strings that differ only in case do not count as a repeated key, which would have made the
// map fail. This is also why a record with V=1 lacks its version.
TEST(ServiceTxtMap, TreatsKeysInOtherCaseAsOtherKeys) {
  const auto keys = build_txt_map(std::vector<std::string>{"model=a", "MODEL=b"});
  ASSERT_TRUE(keys);
  EXPECT_EQ(keys->size(), 2u);
}

// Holds the text as given by the caller, without the "local" label that validation adds to the
// result.
struct TypeCase {
  const char* name;
  const char* text;
  bool accepted;
};
void PrintTo(const TypeCase& c, std::ostream* out) { *out << c.name; }

class ServiceTypeCheck : public ::testing::TestWithParam<TypeCase> {};

TEST_P(ServiceTypeCheck, AcceptsOnlyAnUnderscoreLabelAndUdp) {
  const auto name = validate_service_type(GetParam().text);
  if (GetParam().accepted) {
    ASSERT_TRUE(name) << name.error().message;
    // The first label is compared with the start of the input, so its underscore and spelling must
    // come through unchanged, followed by "_udp" and the added "local".
    EXPECT_EQ(name->labels, (std::vector<std::string>{std::string(GetParam().text).substr(0, name->labels[0].size()),
                                                      "_udp", "local"}));
  } else {
    ASSERT_FALSE(name);
    // Every refusal gives this one message, whatever part of the name was wrong.
    EXPECT_EQ(name.error().message, "expected a DNS-SD UDP service type");
  }
}

// The first label needs an underscore and at least one character after it; digits and hyphens are
// allowed there, a second underscore is not. The second label must be exactly "_udp" in lower
// case. Nothing may follow it, so a trailing dot or an explicit "local" is refused as well.
INSTANTIATE_TEST_SUITE_P(
    Table, ServiceTypeCheck,
    ::testing::Values(TypeCase{"Production", "_tessaline._udp", true}, TypeCase{"Lab", "_tessalinelab._udp", true},
                      TypeCase{"DigitsAndHyphen", "_a-1._udp", true}, TypeCase{"ShortestLabel", "_a._udp", true},
                      TypeCase{"UnderscoreAlone", "_._udp", false}, TypeCase{"TrailingDot", "_tessaline._udp.", false},
                      TypeCase{"WithLocal", "_tessaline._udp.local", false}, TypeCase{"Tcp", "_tessaline._tcp", false},
                      TypeCase{"UdpInCapitals", "_tessaline._UDP", false},
                      TypeCase{"NoLeadingUnderscore", "tessaline._udp", false},
                      TypeCase{"UnderscoreInside", "_tess_aline._udp", false},
                      TypeCase{"OneLabel", "_tessaline", false}, TypeCase{"Empty", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The underscore counts towards the DNS limit of 63 bytes per label: 1 + 62 just fits and 1 + 63
// is one too long.
TEST(ServiceTypeCheck, LimitsTheServiceLabelTo63Bytes) {
  EXPECT_TRUE(validate_service_type("_" + std::string(62, 'a') + "._udp"));
  EXPECT_FALSE(validate_service_type("_" + std::string(63, 'a') + "._udp"));
}

} // namespace
} // namespace tessaline::discovery
