/*
 * Runs one update from download to the receiver's exit, using separate processes and a loopback
 * HTTPS server. The test stages 0.4.0, hands it to a probe program that stands in the updater's
 * place, then opens the resulting job from disk and plays the updater's closing steps itself. The
 * staged cache, the job folder and the running receiver are tied together by the two values drawn
 * at hand-over and by the receiver's process identity. Later steps depend on earlier ones, so most
 * of them are ASSERTs that end the test at once.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/update/install_paths.hpp"
#include "app/update/process_checks.hpp"
#include "app/update/update_staging.hpp"
#include "app/update/update_state_files.hpp"
#include "app/update/updater_handoff.hpp"
#include "app/updater/job_markers.hpp"
#include "app/updater/shutdown_wait.hpp"
#include "platform/child_process.hpp"
#include "platform/https_client.hpp"
#include "tests/app/update/handoff_support.hpp"
#include "tests/support/scratch_environment.hpp"
#include "tests/support/update_https_server.hpp"
#include "tests/support/update_installation.hpp"

namespace tessaline::update {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string verdict(const auto& result) { return result ? "ok" : result.error().message; }

// As the user sees it: 0.4.0 staged from the loopback server for an installation of 0.3.0 whose real receiver runs,
// then handed to the installation's updater (the probe program playing it), and the receiver lets go of the
// installation when the updater closes it.
TEST(UpdaterHandOffEndToEnd, AStagedUpdateIsTakenOverByTheInstalledUpdater) {
  testing::PrivateSession session;
  const fs::path install = session.root() / "Tessaline";
  const fs::path updates = session.root() / "local" / "Tessaline" / "Updates";
  testing::UpdateHttpsServer server;
  // The same public key goes to the staging services and, through the environment, to the probe.
  const std::string root_key = test::openssl_public_key(test::test_root_private_key());
  testing::ScopedEnvironment local{"LOCALAPPDATA", (session.root() / "local").string()};
  testing::ScopedEnvironment route{"TESSALINE_UPDATE_CONNECT_TO", server.connect_to()};
  testing::ScopedEnvironment no_proxy{"https_proxy", std::nullopt};
  testing::ScopedEnvironment no_proxy_upper{"HTTPS_PROXY", std::nullopt};
  testing::ScopedEnvironment stub_mode{"TESSALINE_STUB_MODE", std::string("ack")};
  testing::ScopedEnvironment stub_key{"TESSALINE_TEST_ROOT_KEY", root_key};
  testing::ScopedEnvironment stub_release{"TESSALINE_PROBE_RELEASE", (session.root() / "release").string()};
  // However the test ends, the stub updater waiting on this file ends with it, before the file's folder goes: a stub
  // left running would hold the test's output open.
  fs::path stub_ack;
  // A scope guard: a shared_ptr runs its deleter even for a null pointer, so this also works when
  // an ASSERT returns early. It captures stub_ack by reference and therefore must be declared
  // after it, and after session, whose folder it still writes to.
  const std::shared_ptr<void> release_stub(nullptr, [&](void*) {
    testing::write_bytes(session.root() / "release", "");
    // While stub_ack is empty there is no process id to wait for, so the guard only writes the
    // release file. Otherwise the acknowledgement gives the process id of the stub.
    const auto ack = stub_ack.empty() ? Result<Ack>(std::unexpected(Error{})) : read_ack_file(stub_ack);
    const auto stub =
        ack ? platform::open_process(ack->process.pid) : Result<platform::ProcessHandle>(std::unexpected(Error{}));
    // Waits at most ten seconds. The result is ignored because nothing is left to do about it at
    // this point.
    if (stub)
      (void)platform::wait_for_process(*stub, 10000);
  });

  auto installed = testing::install_update_test_files(install, true);
  // copy_file without options fails when the target exists, so the installed updater is removed
  // first.
  fs::remove(install / "tessaline-updater.exe");
  fs::copy_file(TESSALINE_UPDATE_PROCESS_PROBE, install / "tessaline-updater.exe");
  fs::permissions(install / "tessaline-updater.exe", fs::perms::owner_all);
  // The manifest of 0.3.0 is made from this map in the next step. Without the probe's real bytes
  // in it, the check of the installed files would find a digest that does not match.
  installed["tessaline-updater.exe"] = testing::read_bytes(install / "tessaline-updater.exe");
  const auto current = test::make_test_release("0.3.0", installed, std::string(3000, 'r'), std::string(2000, 'q'));
  std::string archive(200000, '\0');
  // Varies the bytes by position: index 1 gives 31 and index 9 gives 26, because 279 % 253 is 26.
  for (std::size_t i = 0; i < archive.size(); ++i)
    archive[i] = static_cast<char>(i * 31 % 253);
  const auto candidate = test::make_test_release("0.4.0", test::candidate_payload(), std::string(5000, 's'), archive);
  // The two releases are told apart by address: the candidate goes under the latest manifest, the
  // installed one under the manifest pinned to its version. Only portable archives are served, as
  // this installation is not registered by an installer.
  for (const auto* release : {&candidate, &current}) {
    const std::string documents =
        release == &candidate ? test::latest_manifest_url : test::pinned_manifest_url(release->version);
    server.answer(documents + ".json", {200, release->manifest, {}});
    server.answer(documents + ".sig", {200, release->signature, {}});
    server.answer(release->portable_url(), {200, release->portable, {}});
  }

  // The receiver gets the private session's folders, the loopback interface and a loopback proxy
  // address, which keeps its traffic away from the real network and the user's own files. A failed
  // start throws at value() and fails the test.
  auto receiver =
      platform::ChildProcess::start(
          {.argv = {(install / "tessaline-app.exe").string(), "--settings-already-open"},
           .environment = {"HOME=" + session.home().string(), "USERPROFILE=" + session.home().string(),
                           "XDG_RUNTIME_DIR=" + session.runtime().string(),
                           "TESSALINE_LOG=", "TESSALINE_NETWORK_INTERFACES=lo", "TESSALINE_USBMUXD_ADDRESS=127.0.0.1:9",
                           "https_proxy=http://127.0.0.1:9", "HTTPS_PROXY=http://127.0.0.1:9"}})
          .value();
  bool receiver_up = false;
  // Looks up to 500 times, 10 ms apart, so for about five seconds. The executable is compared as
  // well as the process id, because a newly forked child can still show the test program until it
  // has loaded its own.
  for (int attempt = 0; attempt < 500 && !receiver_up; ++attempt) {
    auto identity = process_identity_by_pid(static_cast<std::uint32_t>(receiver.id()));
    receiver_up = identity && identity->executable == fs::canonical(install / "tessaline-app.exe");
    if (!receiver_up)
      std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(receiver_up);

  auto client = platform::make_https_client({std::string(update_user_agent), 15000ms});
  auto facts = platform::make_fixed_install_facts({});
  PackageIdentityState package_state;
  std::atomic<bool> cancel{false};
  std::vector<int> percents;
  const StageServices stage_services{*client,
                                     system_clock(),
                                     *facts,
                                     {root_key, test::test_hosts()},
                                     [&] { return check_install_path(install); },
                                     crypto::system_random(),
                                     "0.3.0",
                                     &package_state};
  // Declared outside the block so that it outlives `staging`. After the move the cache belongs to
  // `staged` alone, and resetting it later is what removes the folder.
  std::optional<StagedUpdate> staged;
  {
    auto staging = stage_update(
        "0.4.0", [&](std::uint64_t received, std::uint64_t total) { percents.push_back(received * 100 / total); },
        cancel, stage_services);
    ASSERT_TRUE(staging) << verdict(staging);
    staged = std::move(*staging);
  }
  EXPECT_EQ(percents.front(), 0);
  EXPECT_EQ(percents.back(), 100);
  const fs::path cache = staged->cache_folder();

  // Records what is drawn, so the test can learn the names the hand-over chooses: hex(0) is the
  // job folder's name, and both draws are needed to open the job again.
  test::RecordingRandom random;
  fs::path job_folder;
  int polls_after_ack = 0;
  // Sleeps for real but also counts each sleep that starts when the acknowledgement file already
  // exists.
  const files::Sleeper sleep = [&](std::chrono::milliseconds delay) {
    if (!job_folder.empty() && fs::exists(job_folder / "helper-ready.json"))
      ++polls_after_ack;
    std::this_thread::sleep_for(delay);
  };
  // Before draw 1 is made, draw 0 is complete and its text can be read. This is the earliest
  // moment at which the job folder's path is known, and the sleeper above needs it during the
  // hand-over.
  random.before_draw = [&](std::size_t draw) {
    if (draw == 1)
      job_folder = fs::canonical(updates) / random.hex(0);
  };
  // Passes the same package_state that the staging used, as within one receiver process.
  const HandOffServices services{*facts,
                                 [&] { return check_install_path(install); },
                                 test::test_receipt_trust(),
                                 {system_clock(), sleep},
                                 test::system_launcher(),
                                 random,
                                 "0.3.0",
                                 &package_state};
  auto handed = hand_off_to_updater(*staged, services);
  ASSERT_TRUE(handed) << verdict(handed);
  EXPECT_FALSE(*handed);
  // One sleep is allowed, because the file can appear between the last look for it and the start
  // of the next sleep. A second would mean the acknowledgement was overlooked.
  EXPECT_LE(polls_after_ack, 1);

  // Dropping the staged update deletes its cache. The job folder is listed only afterwards, which
  // shows that it holds its own files and does not depend on the cache.
  staged.reset();
  EXPECT_FALSE(fs::exists(cache));
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(job_folder))
    names.insert(entry.path().filename().string());
  // The whole set is compared, so a leftover file fails just as a missing one does. The order in
  // which the directory lists its entries does not matter.
  EXPECT_EQ(names, (std::set<std::string>{"updates-v1.json", "updates-v1.sig", "current-v1.json", "current-v1.sig",
                                          "job.json", "journal.json", ".journal.lock", "portable.zip",
                                          "tessaline-updater.exe", "helper-ready.json"}));
  // From here on the guard can find the stub's process and wait for its end.
  stub_ack = job_folder / "helper-ready.json";
  // Reads the job back from disk with the two drawn values, the way a separate process has to,
  // instead of using anything still in memory.
  const auto context = open_update_job(random.hex(0), random.hex(1), test::test_receipt_trust());
  ASSERT_TRUE(context) << verdict(context);
  EXPECT_EQ(context->job.receiver.pid, static_cast<std::uint32_t>(receiver.id()));

  // The test plays the updater from here: it asks the receiver to let go, and the receiver's tray, which looks every
  // second, sees the closing job, exits and leaves its release acknowledgement.
  const auto processes = updater::open_product_processes(std::vector{context->job.receiver});
  ASSERT_TRUE(processes) << verdict(processes);
  const files::Sleeper real_sleep = [](std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); };
  // The journal says "closing" before the marker is written, so whoever follows the marker to this
  // job finds it already closing.
  ASSERT_TRUE(persist_update_journal(context->folder, context->job, JobPhase::closing, "Closing Tessaline", false,
                                     {system_clock(), real_sleep}));
  ASSERT_EQ(verdict(updater::write_pending_marker(*context)), "ok");
  const auto asked = std::chrono::steady_clock::now();
  // Passes the unset cancel flag and real time, so this wait ends through the receiver's own exit.
  // Five seconds leave room for several of the tray's one-second looks.
  EXPECT_EQ(verdict(updater::wait_for_receiver_exit(*processes, cancel, *context,
                                                    {system_clock(), real_sleep, updater::system_process_waiter()})),
            "ok");
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
  const auto released = read_ack_file(context->folder / "receiver-released.json");
  ASSERT_TRUE(released) << verdict(released);
  EXPECT_EQ(released->role, "receiver-released");
  // Compares the full identity, not only the process id, so the acknowledgement must come from the
  // very receiver named in the job.
  EXPECT_EQ(released->process, context->job.receiver);
  // Collects the child's exit code. Zero shows that it left in the regular way and was not killed.
  auto exit = receiver.wait(20s);
  ASSERT_TRUE(exit) << verdict(exit);
  EXPECT_EQ(*exit, 0);
}

} // namespace
} // namespace tessaline::update
