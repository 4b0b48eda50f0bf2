#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaline::update {

// The distribution form of an update package; JSON names "installer" and "portable".
enum class PackageKind { installer, portable };

// The phase of an update job; JSON names in snake case ("rolling_back").
enum class JobPhase {
  prepared,
  closing,
  applying,
  restarting,
  rolling_back,
  restarting_source,
  complete,
  cancelled,
  rolled_back,
  recovery_required,
  reboot_required,
};

std::string_view package_kind_name(PackageKind kind);
std::string_view job_phase_name(JobPhase phase);       // "rolling_back"
std::string_view job_phase_debug_name(JobPhase phase); // "RollingBack"

// One running process.
struct ProcessIdentity {
  std::uint32_t pid = 0;
  std::uint64_t created = 0; // creation time as a 64-bit Windows file time
  std::filesystem::path executable;
  bool operator==(const ProcessIdentity&) const = default;
};

// One file of a distribution form.
struct PayloadFile {
  std::string path;
  std::uint64_t size = 0;
  std::string sha256;
  bool operator==(const PayloadFile&) const = default;
};

// One downloadable distribution form of an update.
struct Artifact {
  PackageKind kind = PackageKind::installer;
  std::string url;
  std::uint64_t size = 0;
  std::string sha256;
  std::vector<PayloadFile> files;
  bool operator==(const Artifact&) const = default;
};

// The description of an available update.
struct Manifest {
  std::uint32_t schema = 0;
  std::string key_id;
  std::string product;
  std::string channel;
  std::string platform;
  std::string arch;
  std::string version;
  std::uint64_t release_seq = 0;
  std::uint32_t min_windows_build = 0;
  std::uint32_t minimum_updater = 0;
  std::vector<Artifact> artifacts;
  bool operator==(const Manifest&) const = default;
};

// The update job handed to the updater (job.json).
struct Job {
  std::uint32_t schema = 0;
  std::string id;
  std::string token;
  std::uint64_t created_at = 0;
  std::filesystem::path install_root;
  PackageKind kind = PackageKind::installer;
  std::string source_version;
  ProcessIdentity receiver;
  std::string candidate_digest;
  std::string source_digest;
  bool reopen_settings = false;
  bool operator==(const Job&) const = default;
};

// The progress record of a job (journal.json).
struct Journal {
  std::uint32_t schema = 0;
  std::string job_id;
  std::string token;
  JobPhase phase = JobPhase::prepared;
  bool mutated = false;
  std::string message;
  std::optional<std::uint32_t> installer_exit;
  std::optional<ProcessIdentity> candidate_process;
  bool operator==(const Journal&) const = default;
};

// An acknowledgement left by one program for another (helper-ready.json, started.json, receiver-released.json).
struct Ack {
  std::uint32_t schema = 0;
  std::string job_id;
  std::string token;
  std::string role;
  std::string version;
  ProcessIdentity process;
  std::string executable_sha256;
  bool operator==(const Ack&) const = default;
};

// The marker of an update in progress (.tessaline-update.pending.json).
struct PendingMarker {
  std::uint32_t schema = 0;
  std::string job_id;
  std::string token;
  bool operator==(const PendingMarker&) const = default;
};

} // namespace tessaline::update
