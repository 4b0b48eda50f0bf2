#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "app/update/process_checks.hpp"
#include "app/update/update_job_context.hpp"
#include "app/update/update_record_writers.hpp"
#include "app/update/update_state_files.hpp"
#include "platform/child_process.hpp"
#include "support/crypto/sha256.hpp"
#include "support/hex.hpp"
#include "tests/app/update/update_test_support.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::update::test {

inline const std::string staged_job_id = "0123456789abcdef0123456789abcdef";
inline const std::string staged_job_token(64, 'e');
using testing::sha_hex;
using testing::test_receipt_trust;

// The staged updater is a copy of cat, so a test's helper really runs and waits on its input.
inline const std::string& cat_helper_bytes() {
  static const std::string bytes = testing::read_bytes("/bin/cat");
  return bytes;
}

// A staged job's folders under a private updates root in a scratch folder that LOCALAPPDATA names, with the
// installation folder beside it: what the update job's checks expect to find.
class StagedJobFolders {
protected:
  std::filesystem::path root() const { return scratch.path() / "data/Tessaline/Updates"; }
  std::filesystem::path folder() const { return root() / staged_job_id; }
  std::filesystem::path install() const { return scratch.path() / "install"; }

  // The job folder and the installation folder, every folder on the way to the job owner-only.
  void create_private_folders() const {
    namespace fs = std::filesystem;
    fs::create_directories(folder());
    fs::create_directories(install());
    for (const auto& path : {scratch.path() / "data", scratch.path() / "data/Tessaline", root(), folder()})
      fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace);
  }
  void write_receipt(const std::string& name, const std::string& bytes) const {
    testing::write_bytes(folder() / (name + ".json"), bytes);
    testing::write_bytes(folder() / (name + ".sig"), openssl_signature(test_root_private_key(), bytes));
  }
  // A portable job from 1.2.3, installed, to the candidate, naming both receipts by their digests.
  Job portable_job(const std::string& source_bytes, const std::string& candidate_bytes) const {
    return Job{.schema = 1,
               .id = staged_job_id,
               .token = staged_job_token,
               .created_at = 1'700'000'000,
               .install_root = install(),
               .kind = PackageKind::portable,
               .source_version = "1.2.3",
               .receiver = {.pid = 7, .created = 9, .executable = install() / "tessaline-app.exe"},
               .candidate_digest = sha_hex(candidate_bytes),
               .source_digest = sha_hex(source_bytes),
               .reopen_settings = false};
  }
  // The staged updater, executable by its owner.
  void write_helper() const {
    testing::write_bytes(folder() / "tessaline-updater.exe", cat_helper_bytes());
    std::filesystem::permissions(folder() / "tessaline-updater.exe", std::filesystem::perms::owner_all);
  }

  testing::ScratchFolder scratch;
  testing::ScopedEnvironment local{"LOCALAPPDATA", (scratch.path() / "data").string()};
};

// A running staged helper: the job folder's copy of cat, waiting on its input, and the acknowledgement it would
// write. It is killed when the test is done with it.
class RunningHelper {
public:
  explicit RunningHelper(const std::filesystem::path& folder) {
    auto child = platform::ChildProcess::start({{(folder / "tessaline-updater.exe").string()}, {}, true, true, false});
    if (!child) {
      ADD_FAILURE() << child.error().message;
      return;
    }
    child_.emplace(std::move(*child));
    // Its echo shows the program runs, not the test's fork.
    (void)child_->write_stdin("up\n");
    (void)child_->read_stdout_line(std::chrono::seconds(10));
    auto identity = process_identity_by_pid(static_cast<std::uint32_t>(child_->id()));
    if (!identity)
      ADD_FAILURE() << identity.error().message;
    else
      identity_ = *identity;
  }
  RunningHelper(const RunningHelper&) = delete;
  RunningHelper& operator=(const RunningHelper&) = delete;
  ~RunningHelper() { end(); }

  Ack ack(const std::string& version = "1.2.3") const {
    return Ack{1, staged_job_id, staged_job_token, "helper", version, identity_, sha_hex(cat_helper_bytes())};
  }
  void end() {
    if (!child_)
      return;
    child_->kill();
    (void)child_->wait(std::chrono::seconds(10));
    child_.reset();
  }
  const ProcessIdentity& identity() const { return identity_; }

private:
  std::optional<platform::ChildProcess> child_;
  ProcessIdentity identity_;
};

} // namespace tessaline::update::test
