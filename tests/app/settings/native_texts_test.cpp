// The settings window's own texts in the user's language, seen in a process of its own each, as the language is
// chosen once per process.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "app/settings/connection_issue.hpp"
#include "app/settings/control_requests.hpp"
#include "app/settings/external_links.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/forked_check.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::settings {
namespace {

TEST(NativeTexts, EnglishUnlessTheUserChoseSimplifiedChinese) {
  testing::ScratchFolder scratch;
  const auto log = scratch.path() / "links.log";
  // The checks run in a forked child, where a gtest failure would not reach this process, so the
  // lambda answers with a bool and the parent expects 0 for true.
  EXPECT_EQ(testing::forked_check([&] {
              testing::use_only_lang("en_US.UTF-8");
              ::setenv("TESSALINE_LINK_LOG", log.c_str(), 1);
              // The log path is set before the link is opened, because the check below reads that
              // file: one opened link leaves its text and a line feed.
              const std::string mail = support_mailto_link();
              // The support link is one the desktop may open, unchanged.
              if (!open_external_link(mail) || testing::read_bytes(log) != mail + "\n")
                return false;
              // Only the shape of the address is held: a mailto scheme, an @ and the escaped
              // subject.
              return usb_driver_hint() == "Install Apple Devices to connect over USB-C." &&
                     forget_unconfirmed_text() == "The receiver did not confirm that the iPad was forgotten." &&
                     mail.starts_with("mailto:") && mail.ends_with("?subject=Tessaline%20Support") &&
                     mail.find('@') != std::string::npos;
            }),
            0);
  EXPECT_EQ(testing::forked_check([] {
              testing::use_only_lang("zh_CN.UTF-8");
              const std::string mail = support_mailto_link();
              // The subject is percent-encoded UTF-8, so its two Chinese characters become six
              // escapes, three bytes each.
              return usb_driver_hint() == "安装 Apple 设备以通过 USB-C 连接。" &&
                     forget_unconfirmed_text() == "接收端尚未确认已忘记此 iPad。" && mail.starts_with("mailto:") &&
                     mail.ends_with("?subject=Tessaline%20%E6%94%AF%E6%8C%81");
            }),
            0);
  // Traditional Chinese gets the English subject, so a language starting with zh is not enough.
  EXPECT_EQ(testing::forked_check([] {
              testing::use_only_lang("zh_TW.UTF-8");
              return support_mailto_link().ends_with("?subject=Tessaline%20Support");
            }),
            0);
}

} // namespace
} // namespace tessaline::settings
