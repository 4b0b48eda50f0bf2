#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/update/process_checks.hpp"
#include "app/update/update_job_context.hpp"
#include "app/update/update_job_creation.hpp"
#include "app/updater/process_waits.hpp"
#include "platform/child_process.hpp"
#include "support/crypto/random_source.hpp"
#include "tests/app/update/staged_job_support.hpp"
#include "tests/app/update/update_release_support.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::updater::test {

namespace fs = std::filesystem;
using update::test::make_test_release;
using update::test::test_receipt_trust;
using update::test::TestRelease;
using update::test::verified;

inline constexpr const char* program_names[] = {"tessaline-app.exe", "tessaline-settings.exe", "tessaline-updater.exe"};

// The bytes of a version's five files: the three programs are the probe program with the version appended (it still
// runs, and each version has its own digests), the two texts name the version.
inline std::map<std::string, std::string> version_files(const std::string& version) {
  static const std::string probe = testing::read_bytes(TESSALINE_UPDATER_PROCESS_PROBE);
  std::map<std::string, std::string> files;
  for (const char* name : program_names)
    files[name] = probe + "\n" + name + " " + version + "\n";
  files["README.txt"] = "Tessaline " + version + "\n";
  files["THIRD_PARTY_NOTICES.txt"] = "notices " + version + "\n";
  return files;
}

inline void put_files(const fs::path& folder, const std::map<std::string, std::string>& files) {
  fs::create_directories(folder);
  for (const auto& [name, bytes] : files) {
    testing::write_bytes(folder / name, bytes);
    if (name.ends_with(".exe"))
      fs::permissions(folder / name, fs::perms::owner_all);
  }
}

// Waits on a virtual clock: each wait that would time out moves the clock by its time instead, then `at_time` may
// act (ask a process to close, cancel) and answers how long, in real milliseconds, the process is given to finish
// an exit it was asked for.
class VirtualWaiter final : public ProcessWaiter {
public:
  explicit VirtualWaiter(ManualClock& clock) : clock_(clock) {}
  Result<platform::ProcessWait> wait(const update::OpenedProcess& process, std::uint32_t timeout_ms) const override {
    ++waits;
    auto now = TRY(platform::wait_for_process(process.handle, 0));
    if (now.exited || timeout_ms == 0)
      return now;
    clock_.advance(std::chrono::milliseconds(timeout_ms));
    const std::uint32_t grace = at_time ? at_time(process) : 0;
    return platform::wait_for_process(process.handle, grace);
  }

  std::function<std::uint32_t(const update::OpenedProcess&)> at_time;
  mutable int waits = 0;

private:
  ManualClock& clock_;
};

// An installation of 0.3.0 under a scratch folder, the signed receipts of 0.3.0 and 0.4.0, the 0.4.0 files in a
// folder of their own, and the environment of the probe program.
class UpdaterInstallation {
public:
  UpdaterInstallation() {
    put_files(install, current_files);
    put_files(candidate_folder, candidate_files);
    current = make_test_release("0.3.0", current_files, std::string(3000, 'r'), std::string(2000, 'q'));
    candidate = make_test_release("0.4.0", candidate_files, std::string(5000, 's'), std::string(4000, 'p'));
  }
  ~UpdaterInstallation() {
    testing::write_bytes(release_file(), "");
    for (auto& child : children) {
      (void)child.wait(std::chrono::seconds(10));
    }
  }

  fs::path release_file() const { return scratch.path() / "release"; }
  fs::path close_file() const { return scratch.path() / "close"; }

  // Starts a program of the installation and waits until it runs as itself.
  update::ProcessIdentity start(const std::string& name, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{(install / name).string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    children.push_back(platform::ChildProcess::start({argv, {}, false, false, false}).value());
    const auto pid = static_cast<std::uint32_t>(children.back().id());
    for (int attempt = 0; attempt < 500; ++attempt) {
      auto identity = update::process_identity_by_pid(pid);
      if (identity && identity->executable == fs::canonical(install / name))
        return *identity;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the probe did not come up as " << name;
    return {};
  }

  // Waits until the process is gone.
  static void wait_gone(const update::ProcessIdentity& identity) {
    for (int attempt = 0; attempt < 1000 && update::check_update_process_identity(identity); ++attempt)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  // Asks every probe to close, naming the job.
  void ask_to_close(const update::UpdateJobContext& context) const {
    testing::write_bytes(scratch.path() / "close.tmp", context.job.id + " " + context.job.token + "\n");
    fs::rename(scratch.path() / "close.tmp", close_file());
  }

  // The job of the running receiver, created at the clock's time, and opened.
  update::UpdateJobContext create_job(const Clock& clock) {
    const files::Sleeper sleep = [](std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); };
    const update::JobCreationServices services{crypto::system_random(), {clock, sleep}, "0.3.0"};
    auto created = update::create_update_job(install, update::PackageKind::portable, verified(current),
                                             verified(candidate), services);
    EXPECT_TRUE(created) << created.error().message;
    auto context = update::open_update_job(created->job.id, created->job.token, test_receipt_trust());
    EXPECT_TRUE(context) << context.error().message;
    return std::move(*context);
  }

  testing::ScratchFolder scratch;
  fs::path install = scratch.path() / "Tessaline";
  fs::path candidate_folder = scratch.path() / "candidate";
  std::map<std::string, std::string> current_files = version_files("0.3.0");
  std::map<std::string, std::string> candidate_files = version_files("0.4.0");
  TestRelease current;
  TestRelease candidate;
  std::vector<platform::ChildProcess> children;

  testing::ScopedEnvironment local{"LOCALAPPDATA", (scratch.path() / "Local").string()};
  testing::ScopedEnvironment release{"TESSALINE_PROBE_RELEASE", release_file().string()};
  testing::ScopedEnvironment close{"TESSALINE_PROBE_CLOSE", close_file().string()};
  testing::ScopedEnvironment root_key{"TESSALINE_TEST_ROOT_KEY",
                                      update::test::openssl_public_key(update::test::test_root_private_key())};
};

inline std::string verdict(const Result<void>& result) { return result ? "ok" : result.error().message; }
template <typename T> std::string verdict(const Result<T>& result) { return result ? "ok" : result.error().message; }

} // namespace tessaline::updater::test
