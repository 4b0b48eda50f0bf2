/*
 * Runs the real staging sweep from the receiver's update services on a scratch updates folder
 * holding one unacceptable entry, and checks that the entry is logged and left in place.
 */
#include "app/startup/update_client_wiring.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/log_capture.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::startup {
namespace {

namespace fs = std::filesystem;

// The receiver's own sweep of its updates folder names each entry it passes over, and goes on.
TEST(UpdateClientWiring, TheStagingSweepNamesAnEntryItPassesOver) {
  ::tessaline::testing::ScratchFolder scratch;
  ::tessaline::testing::ScopedEnvironment local{"LOCALAPPDATA", scratch.path().string()};
  const fs::path root = scratch.path() / "Tessaline" / "Updates";
  const fs::path cache = root / ("cache-" + std::string(32, 'a'));
  // A directory stands where a staged file is expected, which makes the entry invalid.
  fs::create_directories(cache / "rollback-setup.partial");
  // Owner-only access on the whole chain, whatever the umask, leaves the directory as the sweep's
  // single complaint.
  for (const auto& folder : {scratch.path() / "Tessaline", root, cache})
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  ::tessaline::testing::LogCapture log;

  auto services = receiver_update_checker_services(std::make_shared<records::SharedStatus>());
  auto swept = services.sweep_staging();
  ASSERT_TRUE(swept) << swept.error().message;
  EXPECT_EQ(log.lines(), std::vector<std::string>{"debug [update] staging entry skipped: invalid staged file"});
  // Passing over means not deleting.
  EXPECT_TRUE(fs::is_directory(cache / "rollback-setup.partial"));
}

} // namespace
} // namespace tessaline::startup
