#include "app/shell/input_readiness.hpp"

#include <gtest/gtest.h>

namespace tessaline::shell {
namespace {

using namespace std::chrono_literals;

class InputReadinessTest : public ::testing::Test {
protected:
  ManualClock clock;
  bool input_desktop = true;
  int desktop_questions = 0;
  InputReadinessCheck readiness{clock, [this] {
                                  ++desktop_questions;
                                  return input_desktop;
                                }};
};

TEST_F(InputReadinessTest, TheCheckIsDueAtOnceOnAChangeAndOtherwiseEvery250Milliseconds) {
  EXPECT_TRUE(readiness.due(false)); // never checked
  (void)readiness.check({});
  EXPECT_FALSE(readiness.due(false));
  EXPECT_TRUE(readiness.due(true));
  clock.advance(249ms);
  EXPECT_FALSE(readiness.due(false));
  clock.advance(1ms);
  EXPECT_TRUE(readiness.due(false));
  (void)readiness.check({});
  EXPECT_FALSE(readiness.due(false));
}

struct BlockCase {
  const char* name;
  DesktopSnapshot state;
  bool input_desktop;
  bool blocked;
  int desktop_questions;
};

class InputBlockTest : public InputReadinessTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(InputBlockTest, BlocksWhileLockedSuspendedOrOnAnotherDesktop) {
  const auto& test = GetParam();
  input_desktop = test.input_desktop;
  const auto change = readiness.check(test.state);
  EXPECT_EQ(change.blocked, test.blocked);
  EXPECT_EQ(change.became_blocked, test.blocked);
  EXPECT_FALSE(change.became_ready);
  EXPECT_EQ(desktop_questions, test.desktop_questions);
}

INSTANTIATE_TEST_SUITE_P(States, InputBlockTest,
                         ::testing::Values(BlockCase{"Ready", {}, true, false, 1},
                                           BlockCase{"Locked", {0, true, false}, true, true, 0},
                                           BlockCase{"Suspended", {0, false, true}, true, true, 0},
                                           BlockCase{"AnotherDesktop", {}, false, true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InputReadinessTest, ReportsEachTurnOnceAndResumes) {
  EXPECT_EQ(readiness.check({}), (ReadinessChange{}));
  EXPECT_EQ(readiness.check({0, true, false}), (ReadinessChange{true, true, false, false}));
  EXPECT_EQ(readiness.check({0, true, false}), (ReadinessChange{true, false, false, false}));
  EXPECT_EQ(readiness.check({0, false, true}), (ReadinessChange{true, false, false, false}));
  EXPECT_EQ(readiness.check({1, false, false}), (ReadinessChange{false, false, true, true}));
  EXPECT_EQ(readiness.check({1, false, false}), (ReadinessChange{}));
  input_desktop = false;
  EXPECT_EQ(readiness.check({1, false, false}), (ReadinessChange{true, true, false, false}));
  EXPECT_TRUE(readiness.blocked());
}

} // namespace
} // namespace tessaline::shell
