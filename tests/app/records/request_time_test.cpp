#include "app/records/request_time.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tessaline::records {
namespace {

TEST(RequestTime, NowReadsTheInjectedClockAndClampsTimesBefore1970) {
  ManualClock clock(1'700'000'000'123);
  clock.advance(std::chrono::milliseconds(2));
  const auto stamp = RequestTime::now(clock);
  EXPECT_EQ(stamp.requested_at_unix_ms, 1'700'000'000'125u);
  EXPECT_EQ(stamp.performance_counter, clock.performance_counter());

  ManualClock before_epoch(-86'400'000); // a clock set to 1969
  EXPECT_EQ(RequestTime::now(before_epoch).requested_at_unix_ms, 0u);
  EXPECT_EQ(RequestTime::from_readings(-1, std::nullopt), (RequestTime{0, std::nullopt}));
}

TEST(RequestTime, JsonLeavesAnAbsentCounterOut) {
  EXPECT_EQ(request_time_json({42, std::nullopt}).dump(), R"({"requested_at_unix_ms":42})");
  EXPECT_EQ(request_time_json({42, -7}).dump(), R"({"requested_at_unix_ms":42,"performance_counter":-7})");
  nlohmann::ordered_json request = {{"command", "Rescan"}};
  write_request_time(request, {18446744073709551615u, 9});
  EXPECT_EQ(request.dump(),
            R"({"command":"Rescan","requested_at_unix_ms":18446744073709551615,"performance_counter":9})");
}

// A request that keeps the stamp flat beside its own field, as control requests do.
struct Envelope {
  RequestTime time;
  std::string command;
};

const JsonRecord<Envelope>& envelope_record() {
  static const JsonRecord<Envelope> record = [] {
    JsonRecord<Envelope> shape{"struct Envelope", "struct Envelope with 3 elements", UnknownFields::skip, {}};
    embed_fields(shape.fields, &Envelope::time, request_time_fields());
    shape.fields.push_back(json_field("command", &Envelope::command, read_json_string));
    return shape;
  }();
  return record;
}

TEST(RequestTime, ReadsFromTheFieldsOfTheEnclosingRequest) {
  struct Case {
    std::string document;
    std::string expected; // "ms/counter/command" or the message
  };
  const std::vector<Case> cases = {
      {R"({"requested_at_unix_ms":5,"command":"Rescan"})", "5/-/Rescan"},
      {R"({"command":"Rescan","performance_counter":null,"requested_at_unix_ms":5,"extra":[1]})", "5/-/Rescan"},
      {R"({"requested_at_unix_ms":18446744073709551615,"performance_counter":-9223372036854775808,"command":"x"})",
       "18446744073709551615/-9223372036854775808/x"},
      {R"({"requested_at_unix_ms":1,"performance_counter":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 67"},
      {R"({"requested_at_unix_ms":-1,"command":"x"})", "invalid value: integer `-1`, expected u64 at line 1 column 26"},
      {R"({"requested_at_unix_ms":"5","command":"x"})", "invalid type: string \"5\", expected u64 at line 1 column 27"},
      {R"({"requested_at_unix_ms":1.5,"command":"x"})",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 27"},
      {R"({"command":"Rescan"})", "missing field `requested_at_unix_ms` at line 1 column 20"},
      {R"({"requested_at_unix_ms":1,"requested_at_unix_ms":1})",
       "duplicate field `requested_at_unix_ms` at line 1 column 48"},
      {R"({"performance_counter":1,"performance_counter":null})",
       "duplicate field `performance_counter` at line 1 column 46"},
  };
  for (const auto& c : cases) {
    const auto result = parse_json(c.document, record_kind(envelope_record()));
    std::string got;
    if (result) {
      got = std::to_string(result->time.requested_at_unix_ms) + "/" +
            (result->time.performance_counter ? std::to_string(*result->time.performance_counter) : "-") + "/" +
            result->command;
    } else {
      got = result.error().message;
    }
    EXPECT_EQ(got, c.expected) << c.document;
  }
}

TEST(RequestTime, ReadsAsAnObjectOfItsOwnSkippingOtherKeys) {
  auto stamp = parse_json(R"({"error":null,"performance_counter":3,"requested_at_unix_ms":4})", read_request_time);
  ASSERT_TRUE(stamp) << stamp.error().message;
  EXPECT_EQ(*stamp, (RequestTime{4, 3}));
  const RequestTime written{77, std::nullopt};
  EXPECT_EQ(parse_json(request_time_json(written).dump(), read_request_time).value(), written);
  EXPECT_EQ(parse_json("null", read_request_time).error().message,
            "invalid type: null, expected struct RequestTime at line 1 column 4");
}

TEST(RequestTime, ReadsAsAnArrayOfOneOrTwoElements) {
  struct Case {
    std::string document;
    std::optional<RequestTime> time; // else the message
    std::string error;
  };
  const std::vector<Case> cases = {
      {"[4]", RequestTime{4, std::nullopt}, ""},
      {"[4,-3]", RequestTime{4, -3}, ""},
      {"[4,null]", RequestTime{4, std::nullopt}, ""},
      {"[]", std::nullopt, "invalid length 0, expected struct RequestTime with 2 elements at line 1 column 2"},
      {"[4,3,2]", std::nullopt, "trailing characters at line 1 column 6"},
      {"[null]", std::nullopt, "invalid type: null, expected u64 at line 1 column 5"},
  };
  for (const auto& c : cases) {
    const auto read = parse_json(c.document, read_request_time);
    if (c.time) {
      ASSERT_TRUE(read) << c.document << ": " << read.error().message;
      EXPECT_EQ(*read, *c.time) << c.document;
    } else {
      ASSERT_FALSE(read) << c.document;
      EXPECT_EQ(read.error().message, c.error) << c.document;
    }
  }
}

} // namespace
} // namespace tessaline::records
