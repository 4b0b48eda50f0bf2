#include "app/update/update_version.hpp"

#include <gtest/gtest.h>

namespace tessaline::update {
namespace {

TEST(UpdateVersion, ReadsThreeComponents) {
  struct Case {
    std::string text;
    UpdateVersion version;
  };
  const Case cases[] = {{"1.2.3", {1, 2, 3}},
                        {"0.0.0", {0, 0, 0}},
                        {"999999.999999.999999", {999999, 999999, 999999}},
                        {"10.0.1", {10, 0, 1}}};
  for (const auto& [text, version] : cases) {
    const auto parsed = parse_update_version(text);
    ASSERT_TRUE(parsed) << text << ": " << parsed.error().message;
    EXPECT_EQ(*parsed, version) << text;
  }
  EXPECT_EQ(parse_update_version("1.2.3")->release_seq(), 1000002000003u);
  EXPECT_EQ(parse_update_version("999999.999999.999999")->release_seq(), 999999999999999999u);
}

TEST(UpdateVersion, RefusesEverythingElseWithItsRule) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"01.2.3", "invalid update version component"},        {"1.02.3", "invalid update version component"},
      {"1.2", "version must have three numeric components"}, {"1.2.3.4", "version must have three numeric components"},
      {"123", "version must have three numeric components"}, {"", "version must have three numeric components"},
      {"1..3", "invalid update version component"},          {"1.2.", "invalid update version component"},
      {"+1.2.3", "invalid update version component"},        {"1.-2.3", "invalid update version component"},
      {" 1.2.3", "invalid update version component"},        {"1.2.3 ", "invalid update version component"},
      {"1.2.1234567", "invalid update version component"},   {"1.2.x", "invalid update version component"},
      {"1.2.\xD9\xA3", "invalid update version component"}, // an Arabic-Indic digit is not an ASCII digit
      {"111111.222222.3333333", "invalid update version"},  // 21 bytes
  };
  for (const auto& [text, error] : cases) {
    const auto parsed = parse_update_version(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().message, error) << text;
  }
}

TEST(UpdateVersion, OrdersByMajorThenMinorThenPatch) {
  const auto v = [](std::string_view text) { return parse_update_version(text).value(); };
  EXPECT_LT(v("1.2.3"), v("1.2.10"));
  EXPECT_LT(v("1.9.9"), v("1.10.0"));
  EXPECT_LT(v("1.999999.999999"), v("2.0.0"));
  EXPECT_EQ(v("1.2.3"), v("1.2.3"));
  EXPECT_LT(v("1.9.9").release_seq(), v("1.10.0").release_seq());
}

} // namespace
} // namespace tessaline::update
