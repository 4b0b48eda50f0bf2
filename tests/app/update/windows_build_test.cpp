#include "app/update/windows_build.hpp"

#include <gtest/gtest.h>

namespace tessaline::update {
namespace {

TEST(WindowsBuild, ReadsDigitsWithAnOptionalPlus) {
  struct Case {
    std::string text;
    std::optional<std::uint32_t> build;
  };
  const Case cases[] = {
      {"19045", 19045u},
      {"+22631", 22631u},
      {std::string("19041\0junk", 10), 19041u},
      {"4294967295", UINT32_MAX},
      {"0", 0u},
      {"4294967296", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"19045a", std::nullopt},
      {"-1", std::nullopt},
      {" 19045", std::nullopt},
      {"++1", std::nullopt},
  };
  for (const auto& [text, build] : cases) {
    const auto parsed = parse_windows_build(text);
    if (build) {
      ASSERT_TRUE(parsed) << text << ": " << parsed.error().message;
      EXPECT_EQ(*parsed, *build);
    } else {
      ASSERT_FALSE(parsed) << text;
      EXPECT_TRUE(parsed.error().message.starts_with("invalid Windows build number")) << parsed.error().message;
    }
  }
  EXPECT_EQ(read_windows_build().value(), 19045u);
}

} // namespace
} // namespace tessaline::update
