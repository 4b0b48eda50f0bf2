#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/updater_e2e/update_run.hpp"

namespace tessaline::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string joined(const std::vector<std::string>& texts) {
  std::string all;
  for (const auto& text : texts)
    all += text + "\n";
  return all;
}

// Whether `expected` appear in `texts` in this order (others may come between).
bool in_order(const std::vector<std::string>& texts, const std::vector<std::string>& expected) {
  std::size_t next = 0;
  for (const auto& text : texts)
    if (next < expected.size() && text == expected[next])
      ++next;
  return next == expected.size();
}

class UpdateRunTest : public ::testing::TestWithParam<UpdateKind> {};

// As the user sees it: the settings side hands 0.4.0 over, the dialog walks through its steps, the receiver and the
// settings window leave with their acknowledgements, the new receiver starts and the iPad draws through it.
TEST_P(UpdateRunTest, AnUpdateCompletesAndTheNewReceiverRuns) {
  UpdateRun run(GetParam());
  ASSERT_NO_FATAL_FAILURE(run.start_receiver());
  run.start_driver();
  ASSERT_TRUE(run.wait_for_hand_over()) << run.driver->printed() << run.all_errors();
  EXPECT_EQ(run.wait_for_updater_exit(), 0);
  EXPECT_TRUE(in_order(run.dialog_texts(), {"Preparing update…", "Saving settings and waiting for Tessaline to exit...",
                                            "Installing the verified update. Keep this window open.",
                                            "Update complete. The new Tessaline version has restarted successfully."}))
      << joined(run.dialog_texts());
  EXPECT_EQ(run.driver->process.wait(10s).value_or(-1), 0) << run.driver->printed();
  EXPECT_TRUE(fs::exists(run.job_folder() / ("ui-" + std::to_string(run.driver->process.id()) + ".json")));
  EXPECT_TRUE(fs::exists(run.job_folder() / "receiver-released.json"));
  EXPECT_EQ(run.journal_phase(), "complete");
  EXPECT_FALSE(run.marker_present());
  EXPECT_TRUE(run.installation_matches("0.4.0"));
  EXPECT_TRUE(wait_for([&] { return run.strokes() >= 2; }, {run.session.root()}, 30s)) << run.receiver_log();
  EXPECT_EQ(run.running_receiver_versions(), std::vector<std::string>{"0.4.0"});
  run.expect_user_files_unchanged();
}

INSTANTIATE_TEST_SUITE_P(Kinds, UpdateRunTest, ::testing::Values(UpdateKind::portable, UpdateKind::installer),
                         [](const auto& info) {
                           return info.param == UpdateKind::portable ? "Portable" : "Installer";
                         });

} // namespace
} // namespace tessaline::testing
