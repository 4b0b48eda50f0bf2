#include "app/update/windows_command_line.hpp"

#include <gtest/gtest.h>

namespace tessaline::update {
namespace {

TEST(WindowsCommandLine, QuotesEveryArgumentSoItSplitsBackTheSame) {
  struct Case {
    std::string argument;
    std::string quoted;
  };
  const Case cases[] = {
      {"a\"b\\", R"("a\"b\\")"},       {"", R"("")"},
      {"plain", R"("plain")"},         {"two words", R"("two words")"},
      {R"(C:\dir\)", R"("C:\dir\\")"}, {R"(a\\"b)", R"("a\\\\\"b")"},
      {R"(a\b)", R"("a\b")"},          {"\"", R"("\"")"},
      {R"(\\)", R"("\\\\")"},
  };
  for (const auto& [argument, quoted] : cases)
    EXPECT_EQ(quote_windows_argument(argument), quoted) << argument;
}

TEST(WindowsCommandLine, JoinsWithOneSpaceAndRefusesNul) {
  const std::vector<std::string> arguments = {"--job", "0123", ""};
  EXPECT_EQ(join_windows_arguments(arguments).value(), R"("--job" "0123" "")");
  EXPECT_EQ(join_windows_arguments(std::vector<std::string>{}).value(), "");
  const std::vector<std::string> with_nul = {"a", std::string("b\0c", 3)};
  EXPECT_EQ(join_windows_arguments(with_nul).error().message, "NUL in launch argument");
}

TEST(WindowsCommandLine, LaunchPathsAreCountedInUtf16Units) {
  EXPECT_EQ(utf16_length("abc"), 3u);
  EXPECT_EQ(utf16_length("\xC3\xA9"), 1u);         // é
  EXPECT_EQ(utf16_length("\xF0\x9F\x96\x8C"), 2u); // a character beyond U+FFFF is a surrogate pair

  const std::string longest = "/" + std::string(32765, 'a');
  const auto accepted = make_launch_path(longest);
  ASSERT_TRUE(accepted) << accepted.error().message;
  EXPECT_EQ(accepted->utf16_units, 32766u);
  EXPECT_EQ(make_launch_path(longest + "a").error().message, "launch path exceeds Windows limit");
  // 16383 surrogate pairs and a slash are 32767 units, although far fewer characters.
  std::string pairs = "/";
  for (int i = 0; i < 16383; ++i)
    pairs += "\xF0\x9F\x96\x8C";
  EXPECT_EQ(make_launch_path(pairs).error().message, "launch path exceeds Windows limit");
  EXPECT_EQ(make_launch_path(std::string("/a\0b", 4)).error().message, "NUL in launch path");
  EXPECT_EQ(make_launch_path("\\\\?\\C:\\Tessaline")->text, "C:\\Tessaline");
}

} // namespace
} // namespace tessaline::update
