/*
 * Builds what a test of the update handoff needs on disk and in the environment: an installed
 * 0.3.0, a signed 0.4.0 to move to, and processes that really run from the installation.
 * Constructing InstalledUpdate fills a scratch folder and makes both releases; staged() then lays
 * out the packages of one kind, and start_receiver() gives a running program. Processes and
 * fixture meet through files in the scratch folder: stub.log names the stubs that ran, and writing
 * the file `release` lets the waiting ones end. RecordingRandom stands apart and makes random
 * draws predictable, so a test can look up what each draw gave.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/update/install_paths.hpp"
#include "app/update/private_update_folders.hpp"
#include "app/update/process_checks.hpp"
#include "app/update/update_jobs.hpp"
#include "app/update/updater_handoff.hpp"
#include "platform/child_process.hpp"
#include "support/crypto/random_source.hpp"
#include "support/hex.hpp"
#include "tests/app/update/update_release_support.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::update::test {

namespace fs = std::filesystem;

// Hands out 1, 2, 3, ... as random bytes and keeps every draw; `before_draw` runs before each one.
class RecordingRandom final : public crypto::RandomSource {
public:
  Result<void> fill(std::span<std::uint8_t> out) override {
    // The callback gets the index the coming draw will have. It runs before a byte is written and
    // before the draw is kept, so inside it `draws` holds the earlier draws only.
    if (before_draw)
      before_draw(draws.size());
    std::vector<std::uint8_t> drawn;
    for (auto& byte : out) {
      // By default the count runs on across draws: two draws of three bytes give 1 2 3 and 4 5 6,
      // and after 255 the byte wraps to 0. With `repeat` the count restarts at 1 each time, so two
      // draws of one length are equal.
      byte = repeat ? static_cast<std::uint8_t>(drawn.size() + 1) : next++;
      drawn.push_back(byte);
    }
    draws.push_back(drawn);
    return {};
  }
  // `at` throws for a draw that was not made, so a wrong index ends the test instead of reading
  // past the list.
  std::string hex(std::size_t draw) const { return hex_encode(draws.at(draw)); }

  std::vector<std::vector<std::uint8_t>> draws;
  std::function<void(std::size_t)> before_draw;
  bool repeat = false; // every draw the same bytes
  std::uint8_t next = 1;
};

// The system's verified launch, as the settings program hands it over.
inline VerifiedLauncher system_launcher() {
  return [](const fs::path& executable, const std::vector<std::string>& arguments, const fs::path& folder,
            const platform::OpenedObject* verified) {
    return shell_launch_verified(executable, arguments, folder, verified);
  };
}

// The same five names the InstalledUpdate constructor installs, each with other contents, so the
// bytes of a file tell which version it belongs to. The programs here are plain text and cannot be
// run.
inline std::map<std::string, std::string> candidate_payload() {
  return {{"tessaline-app.exe", "receiver 0.4.0\n"},
          {"tessaline-settings.exe", "settings 0.4.0\n"},
          {"tessaline-updater.exe", "updater 0.4.0\n"},
          {"README.txt", "Tessaline 0.4.0\n"},
          {"THIRD_PARTY_NOTICES.txt", "notices 0.4.0\n"}};
}

// A test installation of 0.3.0 whose three programs are copies of the probe program (so its receiver, settings
// window and updater really run), a running receiver, the signed receipts of 0.3.0 and 0.4.0, and a scratch
// LOCALAPPDATA with the stub updater's environment.
class InstalledUpdate {
public:
  InstalledUpdate() {
    fs::create_directories(install);
    for (const char* name : {"tessaline-app.exe", "tessaline-settings.exe", "tessaline-updater.exe"}) {
      fs::copy_file(TESSALINE_UPDATE_PROCESS_PROBE, install / name);
      fs::permissions(install / name, fs::perms::owner_all);
    }
    testing::write_bytes(install / "README.txt", "Tessaline 0.3.0\n");
    testing::write_bytes(install / "THIRD_PARTY_NOTICES.txt", "notices 0.3.0\n");
    // Read back from disk, so the 0.3.0 release describes exactly the bytes installed, including
    // the probe copies, whose contents change with the build.
    for (const char* name : {"tessaline-app.exe", "tessaline-settings.exe", "tessaline-updater.exe", "README.txt",
                             "THIRD_PARTY_NOTICES.txt"})
      installed[name] = testing::read_bytes(install / name);
    current = make_test_release("0.3.0", installed, std::string(3000, 'r'), std::string(2000, 'q'));
    candidate = make_test_release("0.4.0", candidate_payload(), std::string(5000, 's'), std::string(4000, 'p'));
  }
  ~InstalledUpdate() {
    // Every probe and stub still waiting ends within a moment.
    testing::write_bytes(scratch.path() / "release", "");
    // Waits at most 100 times 20 ms, about two seconds. This belongs in the destructor's body: the
    // scratch folder with stub.log is a member and goes only after the body has ended.
    for (int attempt = 0; attempt < 100 && !stubs_gone(); ++attempt)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  platform::ChildProcess start_receiver(const fs::path& executable) {
    auto child = platform::ChildProcess::start({{executable.string(), "wait"}, {}, false, false, false}).value();
    // A new process may not show its own program at once, so this polls until the identity found
    // by its id names `executable`, for at most 500 times 10 ms. When that runs out the child is
    // returned all the same.
    for (int attempt = 0; attempt < 500; ++attempt) {
      auto identity = process_identity_by_pid(static_cast<std::uint32_t>(child.id()));
      if (identity && identity->executable == fs::canonical(executable))
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return child;
  }

  fs::path updates() const { return scratch.path() / "Local" / "Tessaline" / "Updates"; }
  std::vector<fs::path> job_folders() const {
    std::vector<fs::path> found;
    std::error_code error;
    // With the error code a missing folder gives an empty list instead of an exception. The order
    // of the entries is unspecified, so tests must not rely on it.
    for (const auto& entry : fs::directory_iterator(updates(), error))
      if (is_job_id(entry.path().filename().string()))
        found.push_back(entry.path());
    return found;
  }
  // What the stub updaters recorded, a line each.
  std::vector<std::string> stub_record() const {
    std::vector<std::string> lines;
    std::istringstream in(testing::read_bytes(scratch.path() / "stub.log"));
    for (std::string line; std::getline(in, line);)
      lines.push_back(line);
    return lines;
  }

  // The staged update as staging leaves it: a private cache with the packages, verified and held.
  StagedUpdate staged(PackageKind kind) const {
    EXPECT_TRUE(create_private_directory_chain(updates()));
    // The kind decides the letter, so an installer and a portable update staged in one test get
    // separate caches.
    const fs::path cache = updates() / ("cache-" + std::string(32, kind == PackageKind::installer ? 'a' : 'b'));
    StagedUpdate staged{
        create_private_download_cache(cache).value(), verified(candidate), verified(current), {}, {}, kind};
    // Each file is written in full before it is opened, and the opened file then lives as long as
    // the StagedUpdate that owns it.
    const auto put = [&](const std::string& name, const std::string& bytes) {
      testing::write_bytes(cache / name, bytes);
      staged.package_files.push_back(open_update_file(cache / name).value());
    };
    // An installer update carries two packages, the new setup first and then the setup of the
    // installed version for going back; a portable one carries only the new archive.
    if (kind == PackageKind::installer) {
      put("setup.exe", candidate.setup);
      put("rollback-setup.exe", current.setup);
    } else {
      put("portable.zip", candidate.portable);
    }
    return staged;
  }

  // Declared first because the members below build their paths from it while they are initialised;
  // for the same reason it is destroyed last.
  testing::ScratchFolder scratch;
  fs::path install = scratch.path() / "Tessaline";
  testing::ScopedEnvironment local{"LOCALAPPDATA", (scratch.path() / "Local").string()};
  testing::ScopedEnvironment record{"TESSALINE_STUB_RECORD", (scratch.path() / "stub.log").string()};
  testing::ScopedEnvironment release{"TESSALINE_PROBE_RELEASE", (scratch.path() / "release").string()};
  testing::ScopedEnvironment close{"TESSALINE_STUB_CLOSE", (scratch.path() / "close").string()};
  testing::ScopedEnvironment root_key{"TESSALINE_TEST_ROOT_KEY", openssl_public_key(test_root_private_key())};
  testing::ScopedEnvironment mode{"TESSALINE_STUB_MODE", std::string("ack")};
  std::map<std::string, std::string> installed;
  TestRelease current;
  TestRelease candidate;

private:
  bool stubs_gone() const {
    for (const auto& line : stub_record()) {
      // Each record line begins with the stub's process id, and the conversion stops at the first
      // character that is no digit. A line without a leading number gives 0 and is passed over.
      const auto pid = std::strtoul(line.c_str(), nullptr, 10);
      if (pid != 0 && platform::open_process(static_cast<std::uint32_t>(pid)).has_value() &&
          platform::open_process(static_cast<std::uint32_t>(pid))->is_running())
        return false;
    }
    return true;
  }
};

} // namespace tessaline::update::test
