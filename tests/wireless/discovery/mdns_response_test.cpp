#include "wireless/discovery/mdns_response.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "tests/wireless/discovery/message_builder.hpp"
#include "wireless/discovery/service_type.hpp"

namespace tessaline::discovery {
namespace {

using namespace std::chrono_literals;
using testing::MessageBuilder;
using testing::wire_name;

const Instant now = Instant{} + 1000s;
const DnsName service{{"_tessaline", "_udp", "local"}};
const DnsName instance{{"ipad", "_tessaline", "_udp", "local"}};
const DnsName host{{"ipad-host", "local"}};

std::vector<std::uint8_t> txt_data(std::vector<std::string> strings) {
  MessageBuilder data;
  for (const auto& text : strings)
    data.u8(static_cast<std::uint8_t>(text.size())).raw(text);
  return data.bytes();
}

const std::vector<std::uint8_t> valid_txt = txt_data({"v=1", "id=AAECAwQFBgcICQoLDA0ODw=="});

std::vector<std::uint8_t> srv_data(std::uint16_t port, const std::vector<std::uint8_t>& target) {
  MessageBuilder data;
  data.u16(0).u16(0).u16(port);
  for (auto byte : target)
    data.u8(byte);
  return data.bytes();
}

// A full answer: PTR, SRV, TXT and A, the later names compressed against the first.
std::vector<std::uint8_t> full_answer(std::uint16_t id = 0, std::uint8_t flags_high = 0x84,
                                      std::uint8_t flags_low = 0x00) {
  MessageBuilder message;
  message.header(id, static_cast<std::uint16_t>(flags_high << 8 | flags_low), 0, 4);
  const std::size_t service_at = message.size();
  message.name({"_tessaline", "_udp", "local"});
  message.u16(12).u16(1).u32(120);
  const std::size_t ptr_data_length_at = message.size();
  message.u16(0); // patched below
  const std::size_t instance_at = message.size();
  message.name_then_pointer({"ipad"}, service_at);
  std::vector<std::uint8_t> bytes = message.bytes();
  const auto ptr_length = static_cast<std::uint16_t>(bytes.size() - instance_at);
  bytes[ptr_data_length_at] = static_cast<std::uint8_t>(ptr_length >> 8);
  bytes[ptr_data_length_at + 1] = static_cast<std::uint8_t>(ptr_length);
  MessageBuilder rest;
  rest.pointer(instance_at).record_tail(33, 0x8001, 120, srv_data(51000, wire_name({"ipad-host", "local"})));
  rest.pointer(instance_at).record_tail(16, 0x8001, 4500, valid_txt);
  rest.name({"IPAD-HOST", "LOCAL"}).record_tail(1, 0x8001, 120, {192, 168, 1, 7});
  bytes.insert(bytes.end(), rest.bytes().begin(), rest.bytes().end());
  return bytes;
}

RecordCache ingest(const std::vector<std::uint8_t>& message, RecordCache cache = {}) {
  ingest_mdns_response(cache, message, service, now);
  return cache;
}

TEST(MdnsResponse, StoresTheRecordsOfAFullAnswer) {
  const auto cache = ingest(full_answer());
  EXPECT_EQ(cache.ptr, (std::map<DnsName, Instant>{{instance, now + 10s}}));
  ASSERT_EQ(cache.srv.size(), 1u);
  EXPECT_EQ(cache.srv.at(instance), (SrvEntry{host, 51000, now + 10s}));
  ASSERT_EQ(cache.txt.size(), 1u);
  EXPECT_EQ(cache.txt.at(instance).expiry, now + 10s); // TTL 4500 is held at 10 s
  EXPECT_EQ(cache.txt.at(instance).txt.id[15], 15);
  // The owner in capitals is stored lower-cased and so matches the SRV host.
  EXPECT_EQ(cache.addresses, (std::map<AddressKey, Instant>{{{host, IpAddress::v4(192, 168, 1, 7)}, now + 10s}}));
}

struct HeaderCase {
  const char* name;
  std::uint16_t id;
  std::uint8_t flags_high;
  std::uint8_t flags_low;
  bool read;
};
void PrintTo(const HeaderCase& c, std::ostream* out) { *out << c.name; }

class MdnsResponseHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(MdnsResponseHeader, DecidesWhetherTheMessageIsRead) {
  const auto& param = GetParam();
  const auto cache = ingest(full_answer(param.id, param.flags_high, param.flags_low));
  EXPECT_EQ(cache.size(), param.read ? 4u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, MdnsResponseHeader,
                         ::testing::Values(HeaderCase{"MulticastId", 0, 0x84, 0x00, true},
                                           HeaderCase{"OurQueryId", 0x5453, 0x84, 0x00, true},
                                           HeaderCase{"ForeignId", 0x1234, 0x84, 0x00, false},
                                           HeaderCase{"PlainResponse", 0, 0x80, 0x00, true},
                                           HeaderCase{"TruncatedAndRecursionBits", 0, 0x87, 0x00, true},
                                           HeaderCase{"Query", 0, 0x00, 0x00, false},
                                           HeaderCase{"OpcodeTwo", 0, 0x90, 0x00, false},
                                           HeaderCase{"NameError", 0, 0x84, 0x03, false},
                                           HeaderCase{"HighFlagBitsOfByteThree", 0, 0x84, 0xf0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MdnsResponse, IgnoresMessagesShorterThanAHeader) {
  auto message = full_answer();
  message.resize(11);
  EXPECT_EQ(ingest(message).size(), 0u);
}

// A response with one record written after `questions` questions.
std::vector<std::uint8_t> one_record(const std::vector<std::uint8_t>& owner, std::uint16_t type,
                                     std::uint16_t record_class, std::uint32_t ttl,
                                     const std::vector<std::uint8_t>& data) {
  MessageBuilder message;
  message.header(0, 0x8400, 0, 1);
  for (auto byte : owner)
    message.u8(byte);
  message.record_tail(type, record_class, ttl, data);
  return message.bytes();
}

struct RecordCase {
  const char* name;
  std::vector<std::uint8_t> message;
  std::size_t stored;
};
void PrintTo(const RecordCase& c, std::ostream* out) { *out << c.name; }

class MdnsResponseRecord : public ::testing::TestWithParam<RecordCase> {};

TEST_P(MdnsResponseRecord, IsTakenOnlyByItsRule) { EXPECT_EQ(ingest(GetParam().message).size(), GetParam().stored); }

const auto instance_wire = wire_name({"ipad", "_tessaline", "_udp", "local"});
const auto host_wire = wire_name({"ipad-host", "local"});

INSTANTIATE_TEST_SUITE_P(
    Table, MdnsResponseRecord,
    ::testing::Values(
        RecordCase{"A", one_record(host_wire, 1, 1, 120, {10, 0, 0, 9}), 1},
        RecordCase{"AOutsideLocal", one_record(wire_name({"ipad", "example"}), 1, 1, 120, {10, 0, 0, 9}), 0},
        RecordCase{"AWithSixBytes", one_record(host_wire, 1, 1, 120, {10, 0, 0, 9, 0, 0}), 0},
        RecordCase{"Aaaa", one_record(host_wire, 28, 1, 120, std::vector<std::uint8_t>(16, 0x20)), 1},
        RecordCase{"AaaaWithFourBytes", one_record(host_wire, 28, 1, 120, {1, 2, 3, 4}), 0},
        RecordCase{"ClassWithCacheFlush", one_record(host_wire, 1, 0x8001, 120, {10, 0, 0, 9}), 1},
        RecordCase{"ClassChaos", one_record(host_wire, 1, 0x0003, 120, {10, 0, 0, 9}), 0},
        RecordCase{"ClassAny", one_record(host_wire, 1, 0x00ff, 120, {10, 0, 0, 9}), 0},
        RecordCase{"ClassWithHighByte", one_record(host_wire, 1, 0x0101, 120, {10, 0, 0, 9}), 0},
        RecordCase{"Ptr", one_record(wire_name({"_tessaline", "_udp", "local"}), 12, 1, 120, instance_wire), 1},
        RecordCase{"PtrOfAnotherService",
                   one_record(wire_name({"_other", "_udp", "local"}), 12, 1, 120,
                              wire_name({"ipad", "_other", "_udp", "local"})),
                   0},
        RecordCase{"PtrToTwoLabelsInFront",
                   one_record(wire_name({"_tessaline", "_udp", "local"}), 12, 1, 120,
                              wire_name({"a", "ipad", "_tessaline", "_udp", "local"})),
                   0},
        RecordCase{"PtrWithDataBehindTheName",
                   one_record(wire_name({"_tessaline", "_udp", "local"}), 12, 1, 120,
                              [] {
                                auto data = wire_name({"ipad", "_tessaline", "_udp", "local"});
                                data.push_back(0);
                                return data;
                              }()),
                   0},
        RecordCase{"PtrInCapitals",
                   one_record(wire_name({"_TESSALINE", "_UDP", "LOCAL"}), 12, 1, 120,
                              wire_name({"iPad", "_Tessaline", "_udp", "local"})),
                   1},
        RecordCase{"Srv", one_record(instance_wire, 33, 1, 120, srv_data(9, host_wire)), 1},
        RecordCase{"SrvWithSixBytes", one_record(instance_wire, 33, 1, 120, {0, 0, 0, 0, 0, 9}), 0},
        RecordCase{"SrvToHostOutsideLocal",
                   one_record(instance_wire, 33, 1, 120, srv_data(9, wire_name({"ipad", "example"}))), 0},
        RecordCase{"SrvOfNoInstance", one_record(host_wire, 33, 1, 120, srv_data(9, host_wire)), 0},
        RecordCase{"Txt", one_record(instance_wire, 16, 1, 120, valid_txt), 1},
        RecordCase{"TxtRefusedByItsKeys", one_record(instance_wire, 16, 1, 120, txt_data({"v=2"})), 0},
        RecordCase{"TxtStringRunningPastTheData",
                   one_record(instance_wire, 16, 1, 120,
                              [] {
                                auto data = valid_txt;
                                data.push_back(5);
                                data.push_back('x');
                                return data;
                              }()),
                   0},
        RecordCase{"OtherType", one_record(instance_wire, 47, 1, 120, {0}), 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MdnsResponse, ATtlOfZeroIsGoneAfterTheNextExpiry) {
  auto cache = ingest(one_record(host_wire, 1, 1, 0, {10, 0, 0, 9}));
  ASSERT_EQ(cache.addresses.size(), 1u);
  EXPECT_EQ(cache.addresses.begin()->second, now);
  expire_record_cache(cache, now);
  EXPECT_EQ(cache.size(), 0u);
}

TEST(MdnsResponse, ReplacesAnEntryAndRefreshesItsExpiry) {
  auto cache = ingest(one_record(host_wire, 1, 1, 2, {10, 0, 0, 9}));
  cache = ingest(one_record(host_wire, 1, 1, 8, {10, 0, 0, 9}), cache);
  ASSERT_EQ(cache.addresses.size(), 1u);
  EXPECT_EQ(cache.addresses.begin()->second, now + 8s);
}

TEST(MdnsResponse, SkipsQuestionsBeforeTheRecords) {
  MessageBuilder message;
  message.header(0x5453, 0x8400, 2, 1);
  message.name({"_tessaline", "_udp", "local"}).u16(12).u16(1);
  message.pointer(12).u16(12).u16(1);
  message.name({"ipad-host", "local"}).record_tail(1, 1, 120, {10, 0, 0, 9});
  EXPECT_EQ(ingest(message.bytes()).addresses.size(), 1u);
}

// 600 records announced and present: record n (from 1) is an A record of host "h<n>" when `stored(n)`, else a
// record of a type that is skipped.
std::vector<std::uint8_t> six_hundred_records(std::size_t only_a_record) {
  MessageBuilder message;
  message.header(0, 0x8400, 0, 300, 200, 100);
  for (std::size_t n = 1; n <= 600; ++n) {
    const std::string label = "h" + std::to_string(n);
    message.name({label, "local"}).record_tail(n == only_a_record ? 1 : 47, 1, 120, {10, 0, 0, 1});
  }
  return message.bytes();
}

TEST(MdnsResponse, ReadsAtMost512RecordsOfAMessage) {
  EXPECT_EQ(ingest(six_hundred_records(512)).addresses.size(), 1u);
  EXPECT_EQ(ingest(six_hundred_records(513)).addresses.size(), 0u);
}

TEST(MdnsResponse, StopsTakingRecordsOnceTheCacheHolds512Entries) {
  // 256 SRV entries with one address of their host each fill the cache with entries that pruning keeps.
  RecordCache cache;
  for (int i = 0; i < 256; ++i) {
    const DnsName name{{"i" + std::to_string(i), "_tessaline", "_udp", "local"}};
    const DnsName host_name{{"h" + std::to_string(i), "local"}};
    cache.srv[name] = SrvEntry{host_name, 1, now + 10s};
    cache.addresses[{host_name, IpAddress::v4(10, 0, 0, 1)}] = now + 10s;
  }
  ASSERT_EQ(cache.size(), 512u);
  const auto after = ingest(one_record(host_wire, 1, 1, 120, {10, 0, 0, 9}), cache);
  EXPECT_EQ(after, cache);

  // With room for one, the first of several records is taken and the rest wait.
  cache.addresses.erase(cache.addresses.begin());
  MessageBuilder message;
  message.header(0, 0x8400, 0, 2);
  message.name({"new1", "local"}).record_tail(1, 1, 120, {10, 0, 0, 9});
  message.name({"new2", "local"}).record_tail(1, 1, 120, {10, 0, 0, 9});
  const auto filled = ingest(message.bytes(), cache);
  EXPECT_EQ(filled.size(), 512u);
  EXPECT_TRUE(filled.addresses.contains({DnsName{{"new1", "local"}}, IpAddress::v4(10, 0, 0, 9)}));
}

TEST(MdnsResponse, PrunesAFullCacheBeforeReading) {
  RecordCache cache;
  for (int i = 0; i < 512; ++i)
    cache.addresses[{DnsName{{"orphan" + std::to_string(i), "local"}}, IpAddress::v4(10, 0, 0, 1)}] = now + 10s;
  const auto after = ingest(one_record(host_wire, 1, 1, 120, {10, 0, 0, 9}), cache);
  EXPECT_EQ(after.addresses, (std::map<AddressKey, Instant>{{{host, IpAddress::v4(10, 0, 0, 9)}, now + 10s}}));
}

// Hostile and broken messages: none may crash or read out of bounds (the sanitizer build checks the latter),
// and what was read before the fault stays.
TEST(MdnsResponse, KeepsWhatCameBeforeACountThatRunsPastTheEnd) {
  MessageBuilder message;
  message.header(0, 0x8400, 0, 50);
  message.name({"ipad-host", "local"}).record_tail(1, 1, 120, {10, 0, 0, 9});
  EXPECT_EQ(ingest(message.bytes()).addresses.size(), 1u);
}

TEST(MdnsResponse, StoresOnlyWholeRecordsOfEveryTruncation) {
  const auto message = full_answer();
  std::size_t previous = 0;
  for (std::size_t length = 0; length <= message.size(); ++length) {
    const std::vector<std::uint8_t> cut(message.begin(), message.begin() + static_cast<std::ptrdiff_t>(length));
    const auto stored = ingest(cut).size();
    EXPECT_GE(stored, previous) << "at length " << length;
    previous = stored;
  }
  EXPECT_EQ(previous, 4u);
}

TEST(MdnsResponse, EndsAtPointerLoopsAndOversizedNames) {
  const std::vector<std::vector<std::uint8_t>> hostile{
      // Owner name that points at itself.
      MessageBuilder().header(0, 0x8400, 0, 1).pointer(12).record_tail(1, 1, 120, {10, 0, 0, 9}).bytes(),
      // Owner name looping through a label back to its own pointer.
      MessageBuilder().header(0, 0x8400, 0, 1).u8(1).raw("a").pointer(12).record_tail(1, 1, 120, {1, 2, 3, 4}).bytes(),
      // A question name that points forward.
      MessageBuilder().header(0, 0x8400, 1, 1).pointer(20).u16(1).u16(1).name({"h", "local"}).bytes(),
      // An owner of 300 bytes.
      MessageBuilder()
          .header(0, 0x8400, 0, 1)
          .name({std::string(63, 'a'), std::string(63, 'a'), std::string(63, 'a'), std::string(63, 'a'),
                 std::string(40, 'a'), "local"})
          .record_tail(1, 1, 120, {10, 0, 0, 9})
          .bytes(),
      // A PTR whose data name points into itself.
      [] {
        MessageBuilder m;
        m.header(0, 0x8400, 0, 1).name({"_tessaline", "_udp", "local"}).u16(12).u16(1).u32(120).u16(4);
        const auto at = m.size();
        return m.u8(1).raw("x").pointer(at).bytes();
      }(),
      // 65535 questions in a message of a few bytes.
      MessageBuilder().header(0, 0x8400, 0xffff, 0xffff, 0xffff, 0xffff).pointer(0).bytes(),
  };
  for (const auto& message : hostile)
    EXPECT_EQ(ingest(message).size(), 0u);
}

TEST(MdnsResponse, SurvivesEveryByteFlipOfAFullAnswer) {
  // Not a proof of anything, but each flipped byte walks the reader down a different broken path.
  const auto message = full_answer();
  for (std::size_t at = 0; at < message.size(); ++at)
    for (std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0x3f}, std::uint8_t{0xc0}, std::uint8_t{0xff}}) {
      auto broken = message;
      broken[at] = value;
      const auto cache = ingest(broken);
      EXPECT_LE(cache.size(), 4u);
    }
}

} // namespace
} // namespace tessaline::discovery
