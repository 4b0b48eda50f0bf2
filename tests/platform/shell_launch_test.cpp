#include "platform/shell_launch.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/scratch_environment.hpp"

namespace tessaline::platform {
namespace {

// What a wait on a program the shell started reads as its exit code: a report through TESSALINE_EXIT_CODE_FD wins
// over the 8-bit status, which stands without one (128 + N after signal N), and descendants holding the pipe do
// not hold up the answer.
TEST(ShellLaunch, TheExitCodeOfAStartedProgramIsItsReportElseItsStatus) {
  struct Case {
    std::string script;
    std::uint32_t code;
  };
  const std::vector<Case> cases = {
      {"exit 0", 0},
      {"exit 7", 7},
      {"kill -9 $$", 137},
      {"echo 3010 >&$TESSALINE_EXIT_CODE_FD; exit 0", 3010},
      {"printf 3221225477 >&$TESSALINE_EXIT_CODE_FD; exit 5", 3221225477U},
      {"echo 4294967296 >&$TESSALINE_EXIT_CODE_FD; exit 9", 9},
      {"echo not-a-code >&$TESSALINE_EXIT_CODE_FD; exit 3", 3},
      {"sleep 2 & exit 4", 4},
  };
  testing::ScratchFolder scratch;
  for (const auto& test : cases) {
    SCOPED_TRACE(test.script);
    auto opened = shell_open("/bin/sh", {"-c", test.script}, scratch.path());
    ASSERT_TRUE(opened);
    ASSERT_TRUE(opened->has_value());
    const auto ended = wait_for_process(**opened, 20000);
    ASSERT_TRUE(ended) << ended.error().message;
    EXPECT_TRUE(ended->exited);
    EXPECT_EQ(ended->exit_code, test.code);
    // A second wait reads the same code.
    EXPECT_EQ(wait_for_process(**opened, 0)->exit_code, test.code);
  }
}

} // namespace
} // namespace tessaline::platform
