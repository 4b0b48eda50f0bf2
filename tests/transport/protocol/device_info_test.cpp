/*
 * Feeds JSON text to decode_device_info and compares either the decoded value or the exact error
 * text. The tables hold accepted documents in object and array form, then refused ones with the
 * line and column the reader must report. The helpers decode and info keep a case to one row: one
 * turns text into the byte span the decoder takes, the other builds the expected value. A last
 * test uses very deep nesting to show where the reader skips a value and where it stops at once.
 */
#include "transport/protocol/device_info.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "transport/protocol/model_table.hpp"

namespace tessaline::protocol {
namespace {

Result<DeviceInfo> decode(std::string_view text) {
  return decode_device_info(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Optional fields left out of the call stay nullopt, so a row spells out just what the decoder
// should have found.
DeviceInfo info(std::string model, std::int32_t storage, std::optional<std::string> os = std::nullopt,
                std::optional<float> battery = std::nullopt, std::optional<bool> charging = std::nullopt) {
  DeviceInfo out;
  out.model_identifier = std::move(model);
  out.storage_gb = storage;
  out.os_version = std::move(os);
  out.battery_level = battery;
  out.is_charging = charging;
  return out;
}

TEST(DeviceInfo, ReadsObjectAndArrayForms) {
  struct Case {
    const char* json;
    DeviceInfo expected;
  };
  // Together the rows fix these rules: members may come in another order, unknown members are
  // skipped, null counts as absent, the array form may stop after two elements, and whitespace
  // around the document is accepted. 2147483647 is the largest value a 32-bit storage_gb can hold.
  const Case cases[] = {
      {R"({"modelIdentifier":"iPad8,1","storageGB":64})", info("iPad8,1", 64)},
      {R"({"modelIdentifier":"iPad13,4","storageGB":256,"osVersion":"17.5","batteryLevel":0.8,"isCharging":true})",
       info("iPad13,4", 256, "17.5", 0.8f, true)},
      {R"({"storageGB":-1,"future":{"deep":[1,2,{"x":null}]},"modelIdentifier":"","osVersion":null,"batteryLevel":1})",
       info("", -1, std::nullopt, 1.0f)},
      {R"( ["iPad8,1", 64] )", info("iPad8,1", 64)},
      {R"(["iPad8,1",64,"16.0"])", info("iPad8,1", 64, "16.0")},
      {R"(["iPad8,1",64,null,0.5,false])", info("iPad8,1", 64, std::nullopt, 0.5f, false)},
      {"{\"modelIdentifier\":\"iPad8,1\",\"storageGB\":2147483647}\r\n\t ", info("iPad8,1", 2147483647)},
      // A level beyond 32 bits would be infinity: no level at all. The iPad's -1 for an unknown level stays as sent.
      {R"({"modelIdentifier":"iPad8,1","storageGB":64,"batteryLevel":1e300,"isCharging":true})",
       info("iPad8,1", 64, std::nullopt, std::nullopt, true)},
      {R"(["iPad8,1",64,null,-1e39])", info("iPad8,1", 64)},
      {R"(["iPad8,1",64,null,-1])", info("iPad8,1", 64, std::nullopt, -1.0f)},
  };
  for (const auto& c : cases) {
    auto decoded = decode(c.json);
    // ASSERT, because the next line dereferences the result and that needs a decoded value.
    ASSERT_TRUE(decoded) << c.json << ": " << decoded.error().message;
    EXPECT_EQ(*decoded, c.expected) << c.json;
  }
  EXPECT_EQ(model_display_name(*decode(R"({"modelIdentifier":"iPad8,1","storageGB":64})")),
            "11-inch iPad Pro (1st generation)");
}

TEST(DeviceInfo, ReportsTheReadersErrors) {
  struct Case {
    const char* json;
    const char* error;
  };
  // Columns count from 1 and name the byte where reading stopped: in the third row the document
  // ends at column 44, so the stray x is reported at 45. Empty input has consumed nothing and
  // reports column 0.
  const Case cases[] = {
      {R"(["iPad8,1"])", "invalid length 1, expected struct DeviceInfo with 5 elements at line 1 column 11"},
      {R"([])", "invalid length 0, expected struct DeviceInfo with 5 elements at line 1 column 2"},
      {R"({"modelIdentifier":"iPad8,1","storageGB":64}x)", "trailing characters at line 1 column 45"},
      {R"({"modelIdentifier":"iPad8,1"})", "missing field `storageGB` at line 1 column 29"},
      {R"({"modelIdentifier":"a","modelIdentifier":"b","storageGB":1})",
       "duplicate field `modelIdentifier` at line 1 column 40"},
      {R"({"modelIdentifier":"a","storageGB":2147483648})",
       "invalid value: integer `2147483648`, expected i32 at line 1 column 45"},
      {R"({"modelIdentifier":"a","storageGB":1.5})",
       "invalid type: floating point `1.5`, expected i32 at line 1 column 38"},
      {R"({"modelIdentifier":7,"storageGB":1})", "invalid type: integer `7`, expected a string at line 1 column 20"},
      {R"(["a",1,null,null,null,6])", "trailing characters at line 1 column 23"},
      {R"("iPad")", "invalid type: string \"iPad\", expected struct DeviceInfo at line 1 column 6"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) {
    auto decoded = decode(c.json);
    ASSERT_FALSE(decoded) << c.json;
    EXPECT_EQ(decoded.error().message, c.error) << c.json;
  }
}

TEST(DeviceInfo, SkipsDeeplyNestedUnknownValuesAndRefusesDeepDocuments) {
  // A skipped value is walked without recursion, so even a very deep one costs no stack.
  const std::string skipped =
      R"({"future":)" + std::string(10000, '[') + std::string(10000, ']') + R"(,"modelIdentifier":"a","storageGB":1})";
  auto decoded = decode(skipped);
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(*decoded, info("a", 1));

  // Here the nesting stands where the model identifier belongs, so the second bracket is refused
  // as the wrong type and the other 99,998 are not descended into. The error names column 1, the
  // last byte consumed before it.
  const std::string nested = std::string(100000, '[') + std::string(100000, ']');
  auto refused = decode(nested);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "invalid type: sequence, expected a string at line 1 column 1");
}

} // namespace
} // namespace tessaline::protocol
