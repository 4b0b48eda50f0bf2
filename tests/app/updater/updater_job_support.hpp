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
#include "platform/install_facts.hpp"
#include "platform/registry.hpp"
#include "support/crypto/random_source.hpp"
#include "tests/app/update/staged_job_support.hpp"
#include "tests/app/update/update_release_support.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/scratch_environment.hpp"
#include "tests/support/update_installation.hpp"

namespace tessaline::updater::test {

namespace fs = std::filesystem;
using update::test::test_receipt_trust;
using update::test::verified;

// The bytes of a process probe as a program.
inline const std::string& probe_program() {
  static const std::string bytes = testing::read_bytes(TESSALINE_UPDATER_PROCESS_PROBE);
  return bytes;
}

// A version's five files whose programs are the probe.
inline std::map<std::string, std::string> probe_version_files(const std::string& version) {
  return testing::version_files(version, testing::programs_from(probe_program(), version));
}

// The test installer's bytes as the package of a version (each version's have a digest of their own).
inline std::string test_installer(const std::string& version) {
  static const std::string program = testing::read_bytes(TESSALINE_UPDATER_TEST_INSTALLER);
  return program + "\nsetup " + version + "\n";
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

// The scratch folder comes first, so the installation can be made in it.
struct ScratchFirst {
  testing::ScratchFolder scratch;
};

// An installation of 0.3.0 under a scratch folder, the signed receipts of 0.3.0 and 0.4.0, the 0.4.0 files in a
// folder of their own, every program the probe program; and the environment of the probe program.
// With `installers` the packages are the test installer: 0.4.0's "setup.exe" installs the candidate's files, 0.3.0's
// (the offline rollback setup) those of `source_folder()`, a copy of 0.3.0.
class UpdaterInstallation : public ScratchFirst, public testing::TestInstallation {
public:
  // With `portable_archive` 0.4.0's "portable.zip" is a real archive of its five files.
  explicit UpdaterInstallation(bool installers = false, const std::string& install_name = "Tessaline",
                               bool portable_archive = false)
      : TestInstallation(
            scratch.path(), probe_version_files("0.3.0"), probe_version_files("0.4.0"), packages(installers, "0.3.0"),
            portable_archive ? archive_packages(scratch.path()) : packages(installers, "0.4.0"), install_name) {
    testing::put_files(source_folder(), current_files);
    // An installation the installer made: its uninstaller's files beside the programs, and its registration.
    if (installers) {
      for (const char* name : {"unins000.exe", "unins000.dat"})
        testing::write_bytes(install / name, "uninstaller\n");
      EXPECT_TRUE(platform::write_registry_text(platform::RegistryRoot::current_user,
                                                platform::installer_registration_key(), "InstallLocation",
                                                install.string()));
    }
  }
  fs::path source_folder() const { return scratch.path() / "source"; }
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
  update::UpdateJobContext create_job(const Clock& clock, update::PackageKind kind = update::PackageKind::portable) {
    const files::Sleeper sleep = [](std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); };
    const update::JobCreationServices services{crypto::system_random(), {clock, sleep}, "0.3.0"};
    auto created = update::create_update_job(install, kind, verified(current), verified(candidate), services);
    EXPECT_TRUE(created) << created.error().message;
    auto context = update::open_update_job(created->job.id, created->job.token, test_receipt_trust());
    EXPECT_TRUE(context) << context.error().message;
    return std::move(*context);
  }

  // The job's packages as the download leaves them in its folder: "setup.exe" and "rollback-setup.exe".
  void stage_installers(const update::UpdateJobContext& context) const {
    for (const auto& [name, bytes] : {std::pair{"setup.exe", candidate.setup}, {"rollback-setup.exe", current.setup}}) {
      testing::write_bytes(context.folder / name, bytes);
      fs::permissions(context.folder / name, fs::perms::owner_all, fs::perm_options::replace);
    }
  }

  // The job's "portable.zip" as the download leaves it in its folder.
  void stage_portable(const update::UpdateJobContext& context) const {
    testing::write_bytes(context.folder / "portable.zip", candidate.portable);
  }

  std::vector<platform::ChildProcess> children;

private:
  static testing::ReleasePackages archive_packages(const fs::path& scratch) {
    const auto files = scratch / "archive-files";
    testing::put_files(files, probe_version_files("0.4.0"));
    const auto archive = scratch / "portable.zip";
    testing::run_tool({"python3", std::string(TESSALINE_FIXTURES_DIR) + "/updater/make_archive.py", archive.string(),
                       files.string(), "valid"});
    auto bytes = testing::read_bytes(archive);
    fs::remove_all(files);
    fs::remove(archive);
    return {std::string(5000, 's'), std::move(bytes)};
  }

  static testing::ReleasePackages packages(bool installers, const std::string& version) {
    if (!installers)
      return version == "0.3.0" ? testing::ReleasePackages{std::string(3000, 'r'), std::string(2000, 'q')}
                                : testing::ReleasePackages{std::string(5000, 's'), std::string(4000, 'p')};
    return {test_installer(version), "portable " + version + "\n"};
  }

public:
  testing::ScopedEnvironment local{"LOCALAPPDATA", (scratch.path() / "Local").string()};
  testing::ScopedEnvironment release{"TESSALINE_PROBE_RELEASE", release_file().string()};
  testing::ScopedEnvironment close{"TESSALINE_PROBE_CLOSE", close_file().string()};
  testing::ScopedEnvironment registry{"TESSALINE_REGISTRY", (scratch.path() / "registry").string()};
  testing::ScopedEnvironment installer_files{"TESSALINE_TEST_INSTALLER_FILES", candidate_folder.string()};
  testing::ScopedEnvironment rollback_files{"TESSALINE_TEST_ROLLBACK_FILES", source_folder().string()};
  testing::ScopedEnvironment root_key{"TESSALINE_TEST_ROOT_KEY",
                                      update::test::openssl_public_key(update::test::test_root_private_key())};
};

inline std::string verdict(const Result<void>& result) { return result ? "ok" : result.error().message; }
template <typename T> std::string verdict(const Result<T>& result) { return result ? "ok" : result.error().message; }

} // namespace tessaline::updater::test
