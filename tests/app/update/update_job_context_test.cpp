#include "app/update/update_job_context.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/update/update_record_writers.hpp"
#include "app/update/update_state_files.hpp"
#include "support/crypto/sha256.hpp"
#include "support/hex.hpp"
#include "tests/app/update/update_test_support.hpp"

namespace tessaline::update {
namespace {

template <typename T> std::string verdict(const Result<T>& result) { return result ? "ok" : result.error().message; }

const std::string job_id = "0123456789abcdef0123456789abcdef";
const std::string job_token(64, 'e');

std::string sha_hex(std::string_view bytes) { return hex_encode(crypto::sha256(crypto::as_bytes(bytes))); }

std::string manifest_for(const std::string& version, std::uint64_t release_seq) {
  auto manifest = test::valid_manifest();
  manifest["version"] = version;
  manifest["release_seq"] = release_seq;
  for (auto& artifact : manifest["artifacts"]) {
    std::string url = artifact["url"];
    url.replace(url.find("1.2.3"), 5, version);
    artifact["url"] = url;
  }
  return manifest.dump();
}

const ReceiptTrust& trust() {
  static const ReceiptTrust value{load_update_root(test::openssl_public_key(test::test_root_private_key())).value(),
                                  test::test_hosts()};
  return value;
}

// A staged job under a private updates root: receipts for 1.2.3 (installed) and 1.2.4 (candidate).
class StagedJob : public ::testing::Test {
protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    fs::create_directories(folder());
    fs::create_directories(install());
    for (const auto& path : {scratch.path() / "data", scratch.path() / "data/Tessaline", root(), folder()})
      fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace);
    source_bytes = manifest_for("1.2.3", 1000002000003ull);
    candidate_bytes = manifest_for("1.2.4", 1000002000004ull);
    write_receipt("current-v1", source_bytes);
    write_receipt("updates-v1", candidate_bytes);
    job = Job{.schema = 1,
              .id = job_id,
              .token = job_token,
              .created_at = 1'700'000'000,
              .install_root = install(),
              .kind = PackageKind::portable,
              .source_version = "1.2.3",
              .receiver = {.pid = 7, .created = 9, .executable = install() / "tessaline-app.exe"},
              .candidate_digest = sha_hex(candidate_bytes),
              .source_digest = sha_hex(source_bytes),
              .reopen_settings = false};
    write_job();
  }

  void write_receipt(const std::string& name, const std::string& bytes) {
    testing::write_bytes(folder() / (name + ".json"), bytes);
    testing::write_bytes(folder() / (name + ".sig"), test::openssl_signature(test::test_root_private_key(), bytes));
  }
  void write_job() { ASSERT_TRUE(write_state_bytes(folder() / "job.json", *write_job_record())); }
  Result<std::string> write_job_record() { return update::write_job(job); }

  std::filesystem::path root() const { return scratch.path() / "data/Tessaline/Updates"; }
  std::filesystem::path folder() const { return root() / job_id; }
  std::filesystem::path install() const { return scratch.path() / "install"; }

  testing::ScratchFolder scratch;
  testing::ScopedEnvironment local{"LOCALAPPDATA", (scratch.path() / "data").string()};
  std::string source_bytes, candidate_bytes;
  Job job;
};

TEST_F(StagedJob, OpensWhenEveryCheckPasses) {
  auto context = open_update_job(job_id, job_token, trust());
  ASSERT_TRUE(context) << context.error().message;
  EXPECT_EQ(context->job, job);
  EXPECT_EQ(context->candidate.manifest.version, "1.2.4");
  EXPECT_EQ(context->source.manifest_bytes, source_bytes);
  EXPECT_EQ(artifact_for_kind(context->candidate, PackageKind::portable).kind, PackageKind::portable);
  EXPECT_EQ(artifact_for_kind(context->candidate, PackageKind::installer).kind, PackageKind::installer);
}

TEST_F(StagedJob, RefusalsInTheirOrder) {
  EXPECT_EQ(verdict(open_update_job(job_id, std::string(63, 'e'), trust())), "invalid update job token");
  EXPECT_EQ(verdict(open_update_job(std::string(32, 'A'), job_token, trust())), "invalid update job ID");
  EXPECT_EQ(verdict(open_update_job(job_id, std::string(64, 'f'), trust())), "update job identity mismatch");

  struct Case {
    const char* name;
    std::function<void(Job&)> change;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"other schema", [](Job& j) { j.schema = 2; }, "update job identity mismatch"},
      {"source version", [](Job& j) { j.source_version = "1.2.2"; },
       "current-version receipt does not match the installed version"},
      {"candidate digest", [](Job& j) { j.candidate_digest = std::string(64, '0'); }, "job receipt mismatch"},
      {"relative root", [](Job& j) { j.install_root = "install"; }, "installation path must be absolute"},
  };
  const Job good = job;
  for (const auto& c : cases) {
    job = good;
    c.change(job);
    write_job();
    EXPECT_EQ(verdict(open_update_job(job_id, job_token, trust())), c.expected) << c.name;
  }

  job = good;
  write_job();
  write_receipt("updates-v1", source_bytes);
  EXPECT_EQ(verdict(open_update_job(job_id, job_token, trust())), "update is not newer than the running version");
}

TEST_F(StagedJob, ReceiptLimits) {
  testing::write_bytes(folder() / "big.json", std::string(max_manifest_size, ' '));
  EXPECT_EQ(read_limited_file(folder() / "big.json", max_manifest_size)->size(), max_manifest_size);
  testing::write_bytes(folder() / "updates-v1.sig", std::string(max_signature_size + 1, 'A'));
  EXPECT_EQ(verdict(read_receipt(folder(), "updates-v1", trust())), "update metadata exceeds limit");
}

TEST_F(StagedJob, PendingMarkerBelongsToTheJob) {
  auto context = open_update_job(job_id, job_token, trust());
  ASSERT_TRUE(context) << context.error().message;
  const auto marker = install() / ".tessaline-update.pending.json";
  EXPECT_NE(verdict(check_pending_marker(*context)), "ok"); // missing
  ASSERT_TRUE(write_state_bytes(marker, *write_pending_marker({1, job_id, std::string(64, '1')})));
  EXPECT_EQ(verdict(remove_pending_marker(*context)), "pending installation belongs to another job");
  EXPECT_TRUE(std::filesystem::exists(marker));
  ASSERT_TRUE(write_state_bytes(marker, *write_pending_marker({1, job_id, job_token})));
  EXPECT_EQ(verdict(check_pending_marker(*context)), "ok");
  EXPECT_EQ(verdict(remove_pending_marker(*context)), "ok");
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(StagedJob, InstallGateIsHeldByOneOpen) {
  auto gate = acquire_install_gate(install());
  ASSERT_TRUE(gate) << gate.error().message;
  auto second = acquire_install_gate(install());
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().message.starts_with("another updater owns this installation: ")) << verdict(second);
  gate->reset();
  EXPECT_TRUE(acquire_install_gate(install()));

  std::filesystem::create_symlink(scratch.path() / "elsewhere", install() / ".tessaline-update.lock.tmp");
  std::filesystem::remove(install() / ".tessaline-update.lock");
  std::filesystem::rename(install() / ".tessaline-update.lock.tmp", install() / ".tessaline-update.lock");
  EXPECT_EQ(verdict(acquire_install_gate(install())), "update gate is a reparse point");
}

} // namespace
} // namespace tessaline::update
