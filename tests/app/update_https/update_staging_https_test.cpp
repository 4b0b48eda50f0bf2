/*
 * Tests staging of an update: fetching signed manifests and packages over HTTPS into a private
 * cache folder, and what is left behind when that is refused, cancelled or discarded. The Staging
 * fixture publishes two releases, and stage() builds the services from the fixture's current
 * members, so a test first changes facts, cancel, on_progress or the published answers and then
 * stages. Results are judged from three sides: the files on disk, the paths the server saw, and
 * the recorded progress pairs. Those records grow across stagings within one test unless the test
 * clears them.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/update/artifact_download.hpp"
#include "app/update/install_paths.hpp"
#include "app/update/process_checks.hpp"
#include "app/update/update_staging.hpp"
#include "platform/file_streams.hpp"
#include "platform/https_client.hpp"
#include "tests/app/update/update_release_support.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/scratch_environment.hpp"
#include "tests/support/update_https_server.hpp"
#include "tests/support/update_installation.hpp"

namespace tessaline::update {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string verdict(const auto& result) { return result ? "ok" : result.error().message; }

// The payload of the candidate release. InstalledFileChanged relies on README.txt being compared
// with the installed version's manifest, not with these texts.
std::map<std::string, std::string> candidate_files() {
  return {{"tessaline-app.exe", "receiver 0.4.0\n"},
          {"tessaline-settings.exe", "settings 0.4.0\n"},
          {"tessaline-updater.exe", "updater 0.4.0\n"},
          {"README.txt", "Tessaline 0.4.0\n"},
          {"THIRD_PARTY_NOTICES.txt", "notices 0.4.0\n"}};
}

// Gives bytes that depend on position, so a piece that is lost, repeated or swapped normally
// changes the result. The remainder is taken before the seed is added: with seed 's' (115), index
// 0 gives 115, index 1 gives 122, and index 36 gives 116, because 252 % 251 is 1. The pattern
// repeats after 251 bytes.
std::string package_bytes(std::size_t size, char seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>(seed + i * 7 % 251);
  return bytes;
}

// The loopback HTTPS server publishing 0.4.0 as the latest release and 0.3.0 as the installed one, for a test
// installation of 0.3.0 under a scratch LOCALAPPDATA, staged through this build's real HTTPS client.
class Staging : public ::testing::Test {
protected:
  // Runs before each test and is also called again for each case of RefusalsLeaveNoCache, so it
  // has to put back both the installed files and the published answers. The files are installed
  // first because the manifest of 0.3.0 is made from them.
  void SetUp() override {
    installed = testing::install_update_test_files(install, false);
    current = test::make_test_release("0.3.0", installed, package_bytes(3000, 'r'), package_bytes(2500, 'q'));
    candidate =
        test::make_test_release("0.4.0", candidate_files(), package_bytes(70000, 's'), package_bytes(150000, 'p'));
    publish_latest(candidate);
    publish_pinned(current);
  }

  // Calling this again with another release changes what counts as the latest version. Tests use
  // it after SetUp to offer an old version or one with a different minimum build.
  void publish_latest(const test::TestRelease& release) {
    server.answer(test::latest_manifest_url + ".json", {200, release.manifest, {}});
    server.answer(test::latest_manifest_url + ".sig", {200, release.signature, {}});
    publish_packages(release);
  }
  // The installed version is looked up under an address that contains its version number, so
  // changing the latest release leaves this answer alone.
  void publish_pinned(const test::TestRelease& release) {
    server.answer(test::pinned_manifest_url(release.version) + ".json", {200, release.manifest, {}});
    server.answer(test::pinned_manifest_url(release.version) + ".sig", {200, release.signature, {}});
    publish_packages(release);
  }
  // Both package kinds are served for either release. A staging that picked the wrong kind would
  // therefore succeed in downloading it and be caught by package_requests().
  void publish_packages(const test::TestRelease& release) {
    server.answer(release.setup_url(), {200, release.setup, {}});
    server.answer(release.portable_url(), {200, release.portable, {}});
  }
  // An installation the installer manages: its registration names the folder, its uninstaller lies in it.
  void make_installer_installation() {
    testing::write_bytes(install / "unins000.exe", "uninstaller");
    testing::write_bytes(install / "unins000.dat", "log");
    // Replaces the facts that stage() passes on, so this must be called before staging; otherwise
    // the installation counts as portable.
    facts = platform::make_fixed_install_facts({.installer_location = std::optional<std::string>(install.string())});
  }

  // Collects the services anew on each call, which is why a test may replace facts, package_state
  // or on_progress between two stagings. The running version is fixed at 0.3.0; `accepted` is the
  // version the user agreed to.
  Result<StagedUpdate> stage(const std::string& accepted = "0.4.0") {
    const StageServices services{*client,
                                 system_clock(),
                                 *facts,
                                 {test::openssl_public_key(test::test_root_private_key()), test::test_hosts()},
                                 [this] { return check_install_path(install); },
                                 crypto::system_random(),
                                 "0.3.0",
                                 package_state.get()};
    return stage_update(accepted, on_progress, cancel, services);
  }

  fs::path updates() const { return scratch.path() / "Local" / "Tessaline" / "Updates"; }
  // With the error code overload a missing Updates folder yields an empty range instead of an
  // exception. An empty result thus means that no cache exists, whether or not the folder itself
  // was ever created.
  std::vector<fs::path> caches() const {
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(updates(), error))
      if (entry.path().filename().string().starts_with("cache-"))
        found.push_back(entry.path());
    return found;
  }
  // Keeps the order in which the server saw the requests and leaves out manifests and signatures,
  // which end in .json and .sig.
  std::vector<std::string> package_requests() const {
    std::vector<std::string> paths;
    for (const auto& seen : server.seen())
      if (seen.path.ends_with(".exe") || seen.path.ends_with(".zip"))
        paths.push_back(seen.path);
    return paths;
  }
  // For a total of 150000 the first pair must be {0, 150000} and the last {150000, 150000}, with
  // each received count strictly above the one before, so a repeated value fails too. The ASSERT
  // protects front() and back() but leaves only this helper; the calling test goes on.
  void expect_rising_to(std::uint64_t total) const {
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), (std::pair<std::uint64_t, std::uint64_t>{0, total}));
    EXPECT_EQ(progress.back(), (std::pair<std::uint64_t, std::uint64_t>{total, total}));
    for (std::size_t i = 1; i < progress.size(); ++i) {
      EXPECT_GT(progress[i].first, progress[i - 1].first) << i;
      EXPECT_EQ(progress[i].second, total) << i;
    }
  }

  // The order of these members matters, since they are initialised from top to bottom and
  // destroyed in reverse. The paths need scratch, the route needs the running server, and the
  // client is made after the environment is set.
  testing::ScratchFolder scratch;
  fs::path install = scratch.path() / "Tessaline";
  testing::ScopedEnvironment local{"LOCALAPPDATA", (scratch.path() / "Local").string()};
  testing::UpdateHttpsServer server;
  testing::ScopedEnvironment route{"TESSALINE_UPDATE_CONNECT_TO", server.connect_to()};
  // Both spellings are overridden, since a proxy configured on the machine running the tests could
  // otherwise come between the client and the loopback server.
  testing::ScopedEnvironment no_proxy{"https_proxy", std::nullopt};
  testing::ScopedEnvironment no_proxy_upper{"HTTPS_PROXY", std::nullopt};
  std::unique_ptr<platform::HttpsClient> client =
      platform::make_https_client({std::string(update_user_agent), std::chrono::milliseconds(15000)});
  std::unique_ptr<platform::InstallFacts> facts = platform::make_fixed_install_facts({});
  // Kept between stagings of one test, as it would be within one process. A test that wants to
  // look like a new process has to replace it.
  std::unique_ptr<PackageIdentityState> package_state = std::make_unique<PackageIdentityState>();
  // Nothing resets this flag, so a cancelled staging has to be the last one in its test.
  std::atomic<bool> cancel{false};
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
  DownloadProgress on_progress = [this](std::uint64_t received, std::uint64_t total) {
    progress.emplace_back(received, total);
  };
  std::map<std::string, std::string> installed;
  test::TestRelease current;
  test::TestRelease candidate;
};

TEST_F(Staging, APortableInstallationGetsItsArchiveInANewPrivateCache) {
  auto staged = stage();
  ASSERT_TRUE(staged) << verdict(staged);
  // The total is the archive's 150000 bytes alone; manifests and signatures do not count towards
  // progress.
  expect_rising_to(candidate.portable.size());
  EXPECT_EQ(staged->kind, PackageKind::portable);
  EXPECT_EQ(staged->package_files.size(), 1u);
  EXPECT_EQ(staged->folder_handles.size(), 2u);

  const fs::path cache = staged->cache_folder();
  // The scratch path may contain symbolic links, so the expected parent is resolved before the two
  // are compared.
  EXPECT_EQ(cache.parent_path(), fs::canonical(updates()));
  EXPECT_TRUE(std::regex_match(cache.filename().string(), std::regex("cache-[0-9a-f]{32}"))) << cache;
  EXPECT_EQ(fs::status(cache).permissions(), fs::perms::owner_all);
  // The cache keeps both signed documents byte for byte: the offered release under "updates-v1"
  // and the installed one under "current-v1".
  EXPECT_EQ(testing::read_bytes(cache / "updates-v1.json"), candidate.manifest);
  EXPECT_EQ(testing::read_bytes(cache / "updates-v1.sig"), candidate.signature);
  EXPECT_EQ(testing::read_bytes(cache / "current-v1.json"), current.manifest);
  EXPECT_EQ(testing::read_bytes(cache / "current-v1.sig"), current.signature);
  // The digest is computed by an outside tool, independently of the code under test. Its output
  // starts with the 64 hex digits of the SHA-256.
  const std::string summed = test::run_tool({"sha256sum", (cache / "portable.zip").string()});
  EXPECT_EQ(summed.substr(0, 64), artifact_for_kind(staged->candidate, PackageKind::portable).sha256);
  // ZoneId 3 is the Internet zone, the mark Windows puts on downloaded files. A missing stream
  // becomes an empty string and fails the comparison.
  EXPECT_EQ(platform::read_file_stream(cache / "portable.zip", "Zone.Identifier").value_or(""),
            "[ZoneTransfer]\r\nZoneId=3\r\n");
  // The archive gets no execute permission, unlike the setup programs in the installer test, which
  // carry owner_all.
  EXPECT_EQ(fs::status(cache / "portable.zip").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(fs::exists(cache / "portable.partial"));
  // The exact list also shows that a portable installation fetches no package of 0.3.0.
  EXPECT_EQ(package_requests(), (std::vector<std::string>{"/tessaline/windows/Tessaline-0.4.0-windows-x64.zip"}));

  // A second staging never reuses the first one's cache.
  progress.clear();
  auto second = stage();
  ASSERT_TRUE(second) << verdict(second);
  EXPECT_NE(second->cache_folder(), cache);
  EXPECT_EQ(caches().size(), 2u);

  discard_staged_update(std::move(*staged));
  EXPECT_FALSE(fs::exists(cache));
  // A file the staging did not create, to see what the cleanup does with it.
  testing::write_bytes(second->cache_folder() / "dropped-here.txt", "not ours");
  // The path is copied now because `second` holds no staged update to ask after the next
  // assignment.
  const fs::path kept = second->cache_folder();
  // Storing an error destroys the staged update held before. Its cleanup removes the files it put
  // there, but the foreign file stays and so does the folder around it.
  second = std::unexpected(Error{"dropped"});
  EXPECT_TRUE(fs::exists(kept / "dropped-here.txt"));
  EXPECT_FALSE(fs::exists(kept / "portable.zip"));
  EXPECT_FALSE(fs::exists(kept / "updates-v1.json"));
}

TEST_F(Staging, AnInstallerInstallationAlsoGetsTheRunningVersionsInstallerForARollback) {
  make_installer_installation();
  auto staged = stage();
  ASSERT_TRUE(staged) << verdict(staged);
  EXPECT_EQ(staged->kind, PackageKind::installer);
  EXPECT_EQ(staged->package_files.size(), 2u);
  // The new version comes first and the rollback installer second; the progress arithmetic below
  // depends on this order.
  EXPECT_EQ(package_requests(), (std::vector<std::string>{"/tessaline/windows/Tessaline-0.4.0-windows-x64-setup.exe",
                                                          "/tessaline/windows/Tessaline-0.3.0-windows-x64-setup.exe"}));
  // Here `first` is 70000 and `total` is 73000, so one progress scale covers both downloads.
  const std::uint64_t first = candidate.setup.size();
  const std::uint64_t total = first + current.setup.size();
  expect_rising_to(total);
  // The rollback installer's values go on from the first package's size: no step back, no jump.
  const auto boundary = std::find_if(progress.begin(), progress.end(), [&](auto& p) { return p.first > first; });
  // Reaching the end would mean that no value came from the second package. Going one step back
  // below is possible because the first recorded value is 0, which never matches the search.
  ASSERT_NE(boundary, progress.end());
  EXPECT_EQ(std::prev(boundary)->first, first);
  EXPECT_LE(boundary->first - first, current.setup.size());
  const fs::path cache = staged->cache_folder();
  EXPECT_EQ(testing::read_bytes(cache / "setup.exe"), candidate.setup);
  EXPECT_EQ(testing::read_bytes(cache / "rollback-setup.exe"), current.setup);
  for (const char* name : {"setup.exe", "rollback-setup.exe"}) {
    EXPECT_EQ(fs::status(cache / name).permissions(), fs::perms::owner_all) << name;
    EXPECT_TRUE(platform::read_file_stream(cache / name, "Zone.Identifier")) << name;
  }
  EXPECT_FALSE(fs::exists(cache / "portable.zip"));
}

TEST_F(Staging, RefusalsLeaveNoCache) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string accepted;
    std::string error;
    // Set for refusals that must come before the manifest is even asked for. The other cases need
    // the published documents to reach their error.
    bool requests_nothing = false;
  };
  // Each case passes the checks that come before its own. NotNewer, for example, publishes 0.3.0
  // and also accepts 0.3.0, so it agrees with the latest version and fails only against the
  // running one. NoLongerTheLatest accepts 0.3.9 while 0.4.0 is published.
  const std::vector<Case> cases = {
      {"Packaged",
       [&] { facts = platform::make_fixed_install_facts({.package = platform::PackageIdentity::packaged}); }, "0.4.0",
       "in-app updates are unavailable for this installation", true},
      {"PackageUnknown",
       [&] { facts = platform::make_fixed_install_facts({.package = platform::PackageIdentity::unknown}); }, "0.4.0",
       "in-app updates are unavailable for this installation", true},
      {"NoLongerTheLatest", [] {}, "0.3.9", "offered update is no longer the latest version; check for updates again"},
      {"NotNewer", [&] { publish_latest(current); }, "0.3.0", "update is not newer than the running version"},
      {"NewerWindowsNeeded",
       [&] {
         // The last argument is the minimum Windows build. 19046 is refused here, and the next
         // test shows that 19045 is accepted, which fixes the boundary between them.
         publish_latest(
             test::make_test_release("0.4.0", candidate_files(), candidate.setup, candidate.portable, 19046));
       },
       "0.4.0", "this update requires a newer Windows build"},
      {"InstalledFileChanged", [&] { testing::write_bytes(install / "README.txt", "Tessaline 0.3.1\n"); }, "0.4.0",
       "update file digest mismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one fixture, so the answers and installed files changed by the previous case
    // must be put back. SetUp does not touch facts or package_state, hence the two lines after it.
    SetUp();
    facts = platform::make_fixed_install_facts({});
    package_state = std::make_unique<PackageIdentityState>(); // a new process, as far as the staging can tell
    c.arrange();
    // Clears the record after arranging, so that the checks below see only this case's requests.
    server.forget_seen();
    auto staged = stage(c.accepted);
    EXPECT_EQ(verdict(staged), c.error);
    EXPECT_TRUE(caches().empty());
    if (c.requests_nothing) {
      EXPECT_TRUE(server.seen().empty());
    }
    // Holds for each case, including those that fetch manifests: the refusal comes before the
    // first package is requested.
    EXPECT_TRUE(package_requests().empty());
  }
}

TEST_F(Staging, TheMinimumWindowsBuildItselfIsEnough) {
  // Same packages as the candidate, with the minimum set one below the build refused in the case
  // above.
  publish_latest(test::make_test_release("0.4.0", candidate_files(), candidate.setup, candidate.portable, 19045));
  EXPECT_EQ(verdict(stage()), "ok");
}

TEST_F(Staging, ACancelDuringTheFileCheckEndsBeforeAnyCacheExists) {
  // Built by hand because stage() has a fixed path check, and this test needs the check itself to
  // raise the cancel flag.
  const StageServices services{*client,
                               system_clock(),
                               *facts,
                               {test::openssl_public_key(test::test_root_private_key()), test::test_hosts()},
                               [this]() -> Result<fs::path> {
                                 cancel = true; // the user cancels while the installed files are looked at
                                 // The real answer is still returned, so the cancel flag is the
                                 // only reason for the staging to end.
                                 return check_install_path(install);
                               },
                               crypto::system_random(),
                               "0.3.0",
                               package_state.get()};
  EXPECT_EQ(verdict(stage_update("0.4.0", on_progress, cancel, services)), "update download cancelled");
  EXPECT_TRUE(caches().empty());
  EXPECT_TRUE(package_requests().empty());
  // Not even the initial value of 0 has been reported, since the staging ended before the download
  // phase.
  EXPECT_TRUE(progress.empty());
}

TEST_F(Staging, AnotherAccountsUpdatesFolderIsRefused) {
  // The owner is compared with "0", the user id of root. Other accounts cannot give a folder away
  // with chown, so the test is skipped for them.
  if (current_process_owner_sid() != "0")
    GTEST_SKIP() << "giving a folder to another account needs root";
  // The folder has to exist before staging, or the staging would create it under the test's own
  // account.
  fs::create_directories(updates());
  test::run_tool({"chown", "65534:65534", updates().string()});
  // Root could write into this folder regardless of its owner, so the refusal must come from
  // comparing owners and not from a failed write.
  EXPECT_EQ(verdict(stage()), "cannot protect another account's directory");
  EXPECT_TRUE(caches().empty());
}

TEST_F(Staging, TheAddressComesOnlyFromTheManifestItFetched) {
  // A status record of the receiver's naming another address changes nothing: the staging never reads one.
  testing::write_bytes(scratch.path() / "status.json",
                       R"({"update_state":{"Available":{"checked_at_unix_secs":1,"update":{"version":"0.4.0",)"
                       R"("download_url":"https://download.tessaline.test/elsewhere/evil.zip"}}}})");
  // The other address is served as well, with a valid archive. If the staging ever followed it,
  // the request would succeed and appear in the list below instead of ending in a download error.
  server.answer("https://download.tessaline.test/elsewhere/evil.zip", {200, candidate.portable, {}});
  ASSERT_EQ(verdict(stage()), "ok");
  EXPECT_EQ(package_requests(), (std::vector<std::string>{"/tessaline/windows/Tessaline-0.4.0-windows-x64.zip"}));
}

TEST_F(Staging, AsTheUserSeesItProgressRunsToAHundredAndACancelHalfwayLeavesNoCache) {
  std::vector<std::string> pieces;
  // The 150000 byte archive becomes ten pieces of 15000, sent with a 20 ms delay, so that progress
  // arrives in several steps.
  for (std::size_t offset = 0; offset < candidate.portable.size(); offset += 15000)
    pieces.push_back(candidate.portable.substr(offset, 15000));
  server.answer_in_pieces(candidate.portable_url(), {pieces, 20ms});
  auto staged = stage();
  ASSERT_TRUE(staged) << verdict(staged);
  std::vector<int> percents;
  for (const auto& [received, total] : progress)
    percents.push_back(static_cast<int>(received * 100 / total));
  // Integer division rounds down: 149999 of 150000 bytes still gives 99, so 100 appears only when
  // everything has arrived.
  EXPECT_EQ(percents.front(), 0);
  EXPECT_EQ(percents.back(), 100);
  EXPECT_GT(percents.size(), 5u);
  // Sorted rather than strictly rising, because two different byte counts may round to the same
  // percentage.
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  // The line format that sha256sum -c reads: digest, two spaces, path.
  const std::string check = artifact_for_kind(staged->candidate, PackageKind::portable).sha256 + "  " +
                            (staged->cache_folder() / "portable.zip").string() + "\n";
  testing::write_bytes(scratch.path() / "SHA256SUMS", check);
  EXPECT_NE(test::run_tool({"sha256sum", "-c", (scratch.path() / "SHA256SUMS").string()}).find(": OK"),
            std::string::npos);
  // The finished cache must go now, or the check for no caches at the end would find it instead of
  // judging the cancelled staging.
  discard_staged_update(std::move(*staged));

  progress.clear();
  on_progress = [this](std::uint64_t received, std::uint64_t total) {
    progress.emplace_back(received, total);
    // Fires from inside the callback once 75000 of the 150000 bytes are in, and on each later call
    // too, which changes nothing.
    if (received * 2 >= total)
      cancel = true;
  };
  EXPECT_EQ(verdict(stage()), "update download cancelled");
  // The last value stays below the total, so the cancel took effect during the download and not
  // after it.
  EXPECT_LT(progress.back().first, progress.back().second);
  EXPECT_TRUE(caches().empty());
  // Only the cache is removed; the Updates folder around it stays for later stagings.
  EXPECT_TRUE(fs::exists(updates()));
}

} // namespace
} // namespace tessaline::update
