#include "app/updater/test_stop_hook.hpp"

#include <gtest/gtest.h>

#include "tests/support/scratch_environment.hpp"

namespace tessaline::updater {
namespace {

// The variable names a point every run passes. A shipped build has no hook whatever it says; the test build has one,
// which passes by every other point without stopping.
TEST(TestStopHook, OnlyTheTestBuildReadsTheStopPoint) {
  testing::ScopedEnvironment stop_at{"TESSALINE_UPDATER_STOP_AT", std::string("before:closing")};
#if defined(TESSALINE_UPDATER_STOP_HOOK_BUILT)
  const auto* hook = test_stop_hook();
  ASSERT_NE(hook, nullptr);
  update::pass_point(hook, "after:closing");
  update::pass_point(hook, "before:closing ");
#else
  EXPECT_EQ(test_stop_hook(), nullptr);
#endif
}

} // namespace
} // namespace tessaline::updater
