#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/update/journal_state.hpp"
#include "app/update/update_job_context.hpp"
#include "app/update/verified_launch.hpp"
#include "platform/install_facts.hpp"
#include "support/result.hpp"

namespace tessaline::update {

inline constexpr std::string_view pending_marker_file = ".tessaline-update.pending.json";
inline constexpr std::chrono::seconds successor_identity_wait{5};
inline constexpr std::chrono::milliseconds successor_identity_poll{50};
inline constexpr std::string_view recovery_opened_message =
    "An interrupted update needs recovery; the recovery window has opened";

// Starts the staged updater for a recovery run.
using RecoveryLauncher = std::function<std::expected<void, LaunchFailure>(const std::filesystem::path& executable,
                                                                          const std::vector<std::string>& arguments,
                                                                          const std::filesystem::path& working_folder)>;

// What the gate reads of the process and the machine; startup_gate_services() gives the program's own.
struct StartupGateServices {
  platform::PackageIdentity package = platform::PackageIdentity::unknown;
  std::function<Result<std::filesystem::path>()> installation_folder;
  std::function<Result<ReceiptTrust>()> trust;
  std::string own_version;
  std::function<Result<ProcessIdentity>()> own_identity;
  JournalTiming timing;
  RecoveryLauncher launch_recovery;
};

// The process's own gate services: its package identity, its folder, the built-in trust, its own process and the
// verified shell launch, on `timing`.
StartupGateServices startup_gate_services(platform::PackageIdentity package, std::string own_version,
                                          JournalTiming timing);

// Whether this start may go on: nothing for an ordinary start, the job for the receiver the updater just started
// (`successor_allowed` only), or the reason it must not start. Finishes what an interrupted update left behind:
// removes a finished job's marker, cancels a job that changed nothing, and starts the recovery of one that did.
Result<std::optional<UpdateJobContext>> check_update_startup(std::span<const std::string> arguments,
                                                             bool successor_allowed,
                                                             const StartupGateServices& services);

} // namespace tessaline::update
