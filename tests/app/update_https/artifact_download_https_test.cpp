#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/update/artifact_download.hpp"
#include "platform/file_streams.hpp"
#include "platform/https_client.hpp"
#include "tests/app/update/update_release_support.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/scratch_environment.hpp"
#include "tests/support/update_https_server.hpp"

namespace tessaline::update {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string verdict(const auto& result) { return result ? "ok" : result.error().message; }

const std::map<std::string, std::string> payload = {{"tessaline-app.exe", "a"},
                                                    {"tessaline-settings.exe", "b"},
                                                    {"tessaline-updater.exe", "c"},
                                                    {"README.txt", "d"},
                                                    {"THIRD_PARTY_NOTICES.txt", "e"}};

// One package of a signed 0.4.0 from the loopback server into a scratch cache folder, through the real client.
class PackageDownload : public ::testing::Test {
protected:
  UpdateFetch fetch() { return UpdateFetch{*client, system_clock(), cancel, test::test_hosts()}; }
  Result<UpdateFile> download_portable() {
    return download_artifact(fetch(), receipt, PackageKind::portable, cache / "portable.zip", on_progress,
                             release.portable.size());
  }
  std::vector<std::string> requested_paths() const {
    std::vector<std::string> paths;
    for (const auto& seen : server.seen())
      paths.push_back(seen.path);
    return paths;
  }
  void start_over() {
    std::error_code ignored;
    fs::remove(cache / "portable.partial", ignored);
    fs::remove(cache / "portable.zip", ignored);
    server.forget_seen();
    progress.clear();
  }

  test::TestRelease release =
      test::make_test_release("0.4.0", payload, std::string(100, 's'), std::string(40000, 'p') + "end");
  VerifiedManifest receipt = test::verified(release);
  testing::ScratchFolder scratch;
  fs::path cache = scratch.path();
  testing::UpdateHttpsServer server;
  testing::ScopedEnvironment route{"TESSALINE_UPDATE_CONNECT_TO", server.connect_to()};
  testing::ScopedEnvironment no_proxy{"https_proxy", std::nullopt};
  testing::ScopedEnvironment no_proxy_upper{"HTTPS_PROXY", std::nullopt};
  std::unique_ptr<platform::HttpsClient> client =
      platform::make_https_client({std::string(update_user_agent), std::chrono::milliseconds(15000)});
  std::atomic<bool> cancel{false};
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
  DownloadProgress on_progress = [this](std::uint64_t received, std::uint64_t total) {
    progress.emplace_back(received, total);
  };
};

TEST_F(PackageDownload, TheSignedBytesArriveMarkedAndStayReadableThroughTheHeldFile) {
  server.answer(release.portable_url(), {200, release.portable, {}});
  auto file = download_portable();
  ASSERT_TRUE(file) << verdict(file);
  EXPECT_EQ(testing::read_bytes(cache / "portable.zip"), release.portable);
  EXPECT_EQ(platform::read_file_stream(cache / "portable.zip", "Zone.Identifier").value_or(""),
            "[ZoneTransfer]\r\nZoneId=3\r\n");
  EXPECT_FALSE(fs::exists(cache / "portable.partial"));
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(),
            (std::pair<std::uint64_t, std::uint64_t>{release.portable.size(), release.portable.size()}));

  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].user_agent, "Tessaline-Windows");
  EXPECT_EQ(seen[0].accept, "application/octet-stream");
  EXPECT_EQ(seen[0].accept_encoding, "identity");
  std::vector<std::string> names = seen[0].header_names;
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Accept", "Accept-Encoding", "Host", "User-Agent"}));

  // Another file renamed over the name changes nothing of what the held file reads.
  testing::write_bytes(cache / "other.zip", "replaced");
  fs::rename(cache / "other.zip", cache / "portable.zip");
  std::string read_back;
  std::vector<std::uint8_t> buffer(65536);
  ASSERT_TRUE(file->seek_to_start());
  for (;;) {
    auto got = file->read(buffer);
    ASSERT_TRUE(got) << verdict(got);
    if (*got == 0)
      break;
    read_back.append(reinterpret_cast<const char*>(buffer.data()), *got);
  }
  EXPECT_EQ(read_back, release.portable);
}

TEST_F(PackageDownload, TheBodyMustBeExactlyTheSignedBytes) {
  server.answer(release.portable_url(), {200, release.portable + "x", {}});
  EXPECT_EQ(verdict(download_portable()), "update response exceeds signed size/limit");
  EXPECT_LE(fs::file_size(cache / "portable.partial"), release.portable.size());
  EXPECT_FALSE(fs::exists(cache / "portable.zip"));

  start_over();
  server.answer(release.portable_url(), {200, release.portable.substr(1), {}});
  EXPECT_EQ(verdict(download_portable()), "update download was incomplete");
  EXPECT_FALSE(fs::exists(cache / "portable.zip"));

  start_over();
  std::string changed = release.portable;
  changed[20000] = 'q';
  server.answer(release.portable_url(), {200, changed, {}});
  EXPECT_EQ(verdict(download_portable()), "update file digest mismatch");
  EXPECT_FALSE(fs::exists(cache / "portable.zip"));

  start_over();
  testing::write_bytes(cache / "portable.partial", "an earlier run's");
  EXPECT_EQ(verdict(download_portable()), "File exists (os error 17)");
  EXPECT_TRUE(server.seen().empty());
}

TEST_F(PackageDownload, RedirectsAreFollowedUnderTheReceiptsHostRules) {
  const std::string base = "https://download.tessaline.test/hop/";
  server.answer(release.portable_url(), {302, "", base + "1"});
  for (int hop = 1; hop < 5; ++hop)
    server.answer(base + std::to_string(hop), {307, "", "/hop/" + std::to_string(hop + 1)});
  server.answer(base + "5", {200, release.portable, {}});
  EXPECT_EQ(verdict(download_portable()), "ok");
  EXPECT_EQ(requested_paths().back(), "/hop/5");

  start_over();
  server.answer(base + "5", {308, "", "/hop/6"});
  server.answer(base + "6", {200, release.portable, {}});
  EXPECT_EQ(verdict(download_portable()), "too many update redirects");
  EXPECT_EQ(requested_paths().back(), "/hop/5");

  struct Case {
    std::string location;
    std::string error;
  };
  for (const Case& c : {Case{"http://download.tessaline.test/hop/5", "insecure update URL"},
                        Case{"https://download.tessaline.test:8443/hop/5", "insecure update URL"},
                        Case{"https://user@download.tessaline.test/hop/5", "invalid update URL credentials/fragment"},
                        Case{"https://download.tessaline.test/hop/5#part", "invalid update URL credentials/fragment"},
                        Case{"https://updates.local/hop/5", "untrusted update host"},
                        Case{"https://code.tessaline.test/hop/5", "untrusted update host"}}) {
    SCOPED_TRACE(c.location);
    start_over();
    server.answer(release.portable_url(), {301, "", c.location});
    EXPECT_EQ(verdict(download_portable()), c.error);
    EXPECT_EQ(server.seen().size(), 1u);
  }

  start_over();
  server.answer(release.portable_url(), {303, "", "../mirror/package.zip"});
  server.answer("https://download.tessaline.test/tessaline/mirror/package.zip", {200, release.portable, {}});
  EXPECT_EQ(verdict(download_portable()), "ok");
  EXPECT_EQ(requested_paths().back(), "/tessaline/mirror/package.zip");
}

TEST_F(PackageDownload, OnlyTwoHundredIsSuccess) {
  for (int status : {204, 206, 304, 404, 500}) {
    SCOPED_TRACE(status);
    start_over();
    server.answer(release.portable_url(), {status, status == 206 ? release.portable : "", {}});
    EXPECT_EQ(verdict(download_portable()), "update server returned HTTP " + std::to_string(status));
    EXPECT_FALSE(fs::exists(cache / "portable.zip"));
  }
}

TEST_F(PackageDownload, ACancelDuringAStalledReadTakesEffectWhenItReturns) {
  server.answer_in_pieces(release.portable_url(),
                          {{release.portable.substr(0, 10000), release.portable.substr(10000)}, 300ms});
  on_progress = [this](std::uint64_t received, std::uint64_t total) {
    progress.emplace_back(received, total);
    cancel = true; // while the server holds back the rest
  };
  EXPECT_EQ(verdict(download_portable()), "update download cancelled");
  EXPECT_LT(progress.back().first, release.portable.size());
  EXPECT_FALSE(fs::exists(cache / "portable.zip"));
}

TEST_F(PackageDownload, TheRollbackInstallerCountsOnFromTheFirstPackage) {
  const test::TestRelease first =
      test::make_test_release("0.4.0", payload, std::string(100, 'n'), std::string(100, 'm'));
  const VerifiedManifest first_receipt = test::verified(first);
  server.answer(release.setup_url(), {200, release.setup, {}});
  const std::uint64_t total = 100 + release.setup.size();
  auto file =
      download_rollback_installer(fetch(), receipt, cache / "rollback-setup.exe",
                                  {on_progress, artifact_for_kind(first_receipt, PackageKind::portable), total});
  ASSERT_TRUE(file) << verdict(file);
  ASSERT_FALSE(progress.empty());
  EXPECT_GT(progress.front().first, 100u);
  EXPECT_EQ(progress.back(), (std::pair<std::uint64_t, std::uint64_t>{total, total}));
  EXPECT_EQ(fs::status(cache / "rollback-setup.exe").permissions(), fs::perms::owner_all);
  EXPECT_EQ(requested_paths(), (std::vector<std::string>{"/tessaline/windows/Tessaline-0.4.0-windows-x64-setup.exe"}));
}

} // namespace
} // namespace tessaline::update
