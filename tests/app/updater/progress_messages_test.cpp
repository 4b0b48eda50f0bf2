/*
 * Checks that a progress message is sent in the interface language, that sending never blocks on a
 * reader, and that it does no harm once the receiving end is gone.
 */
#include "app/updater/progress_messages.hpp"

#include <gtest/gtest.h>

#include "tests/support/forked_check.hpp"

namespace tessaline::updater {
namespace {

// Each check runs in a process of its own, where the interface language is not settled yet.
TEST(ProgressMessages, FollowTheInterfaceLanguageAndNeverWait) {
  for (const auto& [lang, expected] : {std::pair{"zh_CN.UTF-8", "正在安装"}, std::pair{"en_US.UTF-8", "Installing"}}) {
    EXPECT_EQ(testing::forked_check([lang, expected] {
                testing::use_only_lang(lang);
                auto [sender, receiver] = channels::unbounded<ProgressUpdate>();
                for (int line = 0; line < 1000; ++line)
                  send_progress(sender, "Installing", "正在安装", line % 2 == 0);
                auto first = receiver.try_recv();
                auto second = receiver.try_recv();
                return receiver.size() == 998 && first == ProgressUpdate{expected, true} &&
                       second == ProgressUpdate{expected, false};
              }),
              0)
        << lang;
  }
}

TEST(ProgressMessages, AClosedDialogIsIgnored) {
  auto [sender, receiver] = channels::unbounded<ProgressUpdate>();
  { auto gone = std::move(receiver); }
  // The receiver died with the block above; the send must simply return.
  send_progress(sender, "Installing", "正在安装", false);
  EXPECT_TRUE(sender.is_closed());
}

} // namespace
} // namespace tessaline::updater
