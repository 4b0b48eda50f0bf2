#include "app/records/native_language.hpp"

#include <array>
#include <atomic>
#include <cstdlib>
#include <latch>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/records/status_line.hpp"
#include "tests/support/forked_check.hpp"

namespace tessaline::records {
namespace {

// Simplified Chinese only: the traditional script's ids, and every other language, get English.
TEST(NativeLanguage, ChineseIsSimplifiedChineseOnly) {
  struct Case {
    std::uint16_t id;
    UiLanguage language;
  };
  const std::vector<Case> cases = {
      {0x0004, UiLanguage::Chinese}, {0x0804, UiLanguage::Chinese}, {0x1004, UiLanguage::Chinese},
      {0x0404, UiLanguage::English}, {0x0C04, UiLanguage::English}, {0x1404, UiLanguage::English},
      {0x7C04, UiLanguage::English}, {0x0409, UiLanguage::English}, {0x0000, UiLanguage::English},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ui_language_from_id(c.id), c.language) << std::hex << c.id;
}

// Each check runs in a process of its own, where nothing has asked for the language yet.
TEST(NativeLanguage, IsDecidedAtFirstUseAndKeptForTheProcess) {
  EXPECT_EQ(testing::forked_check([] {
              testing::use_only_lang("zh_CN.UTF-8");
              const bool first = ui_language_is_chinese();
              testing::use_only_lang("en_US.UTF-8");
              return first && ui_language_is_chinese() && pick_localized_text("Support", "支持") == "支持";
            }),
            0);
  EXPECT_EQ(testing::forked_check([] {
              testing::use_only_lang("en_US.UTF-8");
              const bool first = ui_language_is_chinese();
              testing::use_only_lang("zh_CN.UTF-8");
              return !first && !ui_language_is_chinese() && pick_localized_text("Support", "支持") == "Support";
            }),
            0);
  EXPECT_EQ(testing::forked_check([] {
              testing::use_only_lang("zh_TW.UTF-8");
              return !ui_language_is_chinese();
            }),
            0);
}

TEST(NativeLanguage, ThreadsAskingFirstAtOnceAllSeeOneValue) {
  EXPECT_EQ(testing::forked_check([] {
              testing::use_only_lang("zh_SG.UTF-8");
              constexpr std::size_t count = 8;
              std::latch start(count);
              std::array<std::atomic<int>, count> seen{};
              std::vector<std::thread> threads;
              for (std::size_t i = 0; i < count; ++i) {
                threads.emplace_back([&, i] {
                  start.arrive_and_wait();
                  seen[i] = ui_language_is_chinese() ? 1 : 0;
                });
              }
              for (auto& thread : threads)
                thread.join();
              for (const auto& value : seen) {
                if (value != 1)
                  return false;
              }
              return true;
            }),
            0);
}

} // namespace
} // namespace tessaline::records
