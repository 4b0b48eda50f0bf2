#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/update/update_job_context.hpp"
#include "app/update/updater_handoff.hpp"
#include "app/updater/process_waits.hpp"
#include "platform/opened_object.hpp"
#include "support/result.hpp"

namespace tessaline::updater {

// The code with which an installer asks for a Windows restart before the new version may run.
inline constexpr std::uint32_t restart_required_exit_code = 3010;
inline constexpr std::chrono::milliseconds installer_poll{1000};

// The installer's nine switches, for the installation root and its log file, the paths as text without a leading
// "\\?\": "installer path is not valid Unicode" for a path that cannot be written so.
Result<std::vector<std::string>> installer_arguments(const std::filesystem::path& install_root,
                                                     const std::filesystem::path& log_file);

// Runs a verified setup program (`installer`, held open by the caller as `verified`) in the job folder, silently,
// into the installation root, and gives its exit code. The journal must be in "applying" ("rolling_back" with
// `rollback`, which also logs to "rollback.log" instead of "install.log") with `mutated` set before the start and
// again after the exit ("journal phase changed before field update"); its `installer_exit` is cleared before the
// start and holds the code after it. The run is waited out however long it takes. A failed start, wait or exit code
// carries the uncertain-outcome mark.
Result<std::uint32_t> run_installer(const update::UpdateJobContext& context, const std::filesystem::path& installer,
                                    bool rollback, const platform::OpenedObject* verified, const UpdaterTiming& timing,
                                    const update::VerifiedLauncher& launch);

// Puts the candidate in place, the journal in "applying" with `mutated` set: a portable job's unpacked files from
// `candidate_folder` are swapped in, an installer job's verified "setup.exe" is run (3010 parks the job in
// "reboot_required"; any other code but 0 is "installer failed with exit code N"). Then, unless a Windows restart is
// due, the new receiver is started and must acknowledge its start.
Result<void> apply_candidate(const update::UpdateJobContext& context, const std::filesystem::path& candidate_folder,
                             const UpdaterTiming& timing, const update::VerifiedLauncher& launch);

} // namespace tessaline::updater
