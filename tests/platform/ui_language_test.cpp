/*
 * Checks which of four environment variables decides the user interface language, and which 16-bit
 * language identifier its value maps to.
 */
#include "platform/ui_language.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/scratch_environment.hpp"

namespace tessaline::platform {
namespace {

TEST(UiLanguage, TheFirstSetVariableNamesTheLanguage) {
  struct Case {
    std::optional<std::string> language, lc_all, lc_messages, lang;
    std::uint16_t expected;
  };
  // LANGUAGE goes before LC_ALL, then LC_MESSAGES, then LANG. A list such as "zh_HK:zh_CN" counts
  // by its first entry, giving 0x0C04 although LC_ALL names English. A region without its own
  // mapping falls back to the bare language (de_AT gives 0x0007), and an unknown language to
  // 0x0409.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0x0409},
      {std::nullopt, std::nullopt, std::nullopt, "C.UTF-8", 0x0409},
      {std::nullopt, std::nullopt, std::nullopt, "zh_CN.UTF-8", 0x0804},
      {std::nullopt, std::nullopt, "zh_SG.UTF-8", "en_US.UTF-8", 0x1004},
      {std::nullopt, "zh_TW.UTF-8", "zh_CN.UTF-8", "zh_CN.UTF-8", 0x0404},
      {"zh_HK:zh_CN", "en_US.UTF-8", std::nullopt, std::nullopt, 0x0C04},
      {"", "", "", "zh.UTF-8", 0x0004},
      {"zh_Hans_CN", std::nullopt, std::nullopt, "en_US.UTF-8", 0x0004},
      {std::nullopt, std::nullopt, std::nullopt, "en_GB.UTF-8", 0x0809},
      {std::nullopt, std::nullopt, std::nullopt, "de_AT.UTF-8@euro", 0x0007},
      {std::nullopt, std::nullopt, std::nullopt, "xx_YY", 0x0409},
  };
  for (const auto& c : cases) {
    // All four variables are put in place for each row, so neither the machine's settings nor the
    // previous row can decide the result.
    testing::ScopedEnvironment language("LANGUAGE", c.language);
    testing::ScopedEnvironment lc_all("LC_ALL", c.lc_all);
    testing::ScopedEnvironment lc_messages("LC_MESSAGES", c.lc_messages);
    testing::ScopedEnvironment lang("LANG", c.lang);
    EXPECT_EQ(user_default_ui_language(), c.expected)
        << c.language.value_or("-") << " " << c.lc_all.value_or("-") << " " << c.lc_messages.value_or("-") << " "
        << c.lang.value_or("-");
  }
}

} // namespace
} // namespace tessaline::platform
