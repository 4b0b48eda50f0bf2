/*
 * Checks the 600 second limit of a download, the refusal to start over an existing partial file,
 * and how the partial file is named. A fake client serves the package in pieces while hooks move a
 * manual clock between the steps, so the limit is tested to the exact moment and without waiting.
 */
#include "app/update/artifact_download.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/app/update/fake_https_client.hpp"
#include "tests/app/update/update_release_support.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::update {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The deadline on a virtual clock, which a loopback server cannot keep to.
class DownloadDeadline : public ::testing::Test {
protected:
  // The 100 byte package arrives as two pieces of 50. The first advance happens while the request
  // is answered, the second when progress reports 50 bytes, just before the next read. The
  // client's hook refers to this method's arguments, so a later download in the same test must set
  // its own hook, as the timeout test does.
  Result<UpdateFile> download_with_time_before_second_read(std::chrono::milliseconds before_first,
                                                           std::chrono::milliseconds before_second) {
    client.piece_size = 50;
    client.answer(release.portable_url(), {200, release.portable, {}});
    client.before_answer = [&](const platform::HttpsRequest&, const platform::HttpsCheck&) {
      clock.advance(before_first);
    };
    const DownloadProgress progress = [&](std::uint64_t received, std::uint64_t) {
      // Progress is reported for other amounts too, and those must not move the clock again.
      if (received == 50)
        clock.advance(before_second);
    };
    const UpdateFetch fetch{client, clock, cancel, test::test_hosts()};
    return download_artifact(fetch, receipt, PackageKind::portable, scratch.path() / "portable.zip", progress,
                             release.portable.size());
  }

  test::TestRelease release = test::make_test_release("0.4.0",
                                                      {{"tessaline-app.exe", "a"},
                                                       {"tessaline-settings.exe", "b"},
                                                       {"tessaline-updater.exe", "c"},
                                                       {"README.txt", "d"},
                                                       {"THIRD_PARTY_NOTICES.txt", "e"}},
                                                      std::string(100, 's'), std::string(100, 'p'));
  // Made from the release, so it has to be declared after it.
  VerifiedManifest receipt = test::verified(release);
  test::FakeHttpsClient client;
  ManualClock clock;
  std::atomic<bool> cancel{false};
  testing::ScratchFolder scratch;
};

TEST_F(DownloadDeadline, AReadStillBeginsJustBeforeSixHundredSeconds) {
  // 599 s and 900 ms make 599.9 s, still under the limit, so the second read goes ahead.
  auto file = download_with_time_before_second_read(599s, 900ms);
  ASSERT_TRUE(file) << file.error().message;
  EXPECT_EQ(testing::read_bytes(scratch.path() / "portable.zip"), release.portable);
}

TEST_F(DownloadDeadline, AtSixHundredSecondsTheDownloadTimesOut) {
  // 599 s and 1 s make exactly 600 s, which already counts as too late.
  auto file = download_with_time_before_second_read(599s, 1s);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().message, "update download timed out");
  EXPECT_FALSE(fs::exists(scratch.path() / "portable.zip"));

  // Before the first request as well.
  fs::remove(scratch.path() / "portable.partial");
  client.before_answer = [&](const platform::HttpsRequest&, const platform::HttpsCheck&) { clock.advance(600s); };
  const UpdateFetch fetch{client, clock, cancel, test::test_hosts()};
  auto late = download_artifact(fetch, receipt, PackageKind::portable, scratch.path() / "portable.zip", {}, 100);
  // Reads the error just when there is one, so an unexpected success shows up as "ok".
  EXPECT_EQ(late ? "ok" : late.error().message, "update download timed out");
}

TEST_F(DownloadDeadline, AnExistingPartialFileStopsTheDownloadBeforeAnyRequest) {
  testing::write_bytes(scratch.path() / "portable.partial", "left over");
  const UpdateFetch fetch{client, clock, cancel, test::test_hosts()};
  auto file = download_artifact(fetch, receipt, PackageKind::portable, scratch.path() / "portable.zip", {}, 100);
  EXPECT_EQ(file ? "ok" : file.error().message, "File exists (os error 17)");
  // The check for the partial file comes before any network use, and the file keeps its content.
  EXPECT_TRUE(client.requests.empty());
  EXPECT_EQ(testing::read_bytes(scratch.path() / "portable.partial"), "left over");
}

// Just the extension is replaced, so setup.exe and a setup.zip in the same folder would share one
// partial file.
TEST(PartialDownloadPath, TheExtensionBecomesPartial) {
  EXPECT_EQ(partial_download_path("/c/setup.exe"), fs::path("/c/setup.partial"));
  EXPECT_EQ(partial_download_path("/c/portable.zip"), fs::path("/c/portable.partial"));
  EXPECT_EQ(partial_download_path("/c/rollback-setup.exe"), fs::path("/c/rollback-setup.partial"));
}

} // namespace
} // namespace tessaline::update
