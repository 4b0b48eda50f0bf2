#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>

#include "app/records/status_record.hpp"
#include "app/startup/receiver_main.hpp"
#include "app/tray/update_steps.hpp"
#include "app/update/active_update_job.hpp"
#include "app/update/update_checker.hpp"
#include "platform/install_facts.hpp"
#include "support/result.hpp"

namespace tessaline::startup {

// The package identity of this process, asked once and kept: the gate and the checker must agree on it.
platform::PackageIdentity process_package_identity();

// The update start-up gate of the receiver, which may be the successor the updater starts.
Result<std::optional<update::ActiveUpdateJob>> receiver_update_gate(std::span<const std::string> arguments);

// The checker's services for this receiver: the built-in trust, HTTPS, the configuration file and `status`.
update::UpdateCheckerServices receiver_update_checker_services(std::shared_ptr<records::SharedStatus> status);

// Sets the status record's update state; a poisoned record keeps the state it had.
void publish_update_state(records::SharedStatus& status, records::PublishedUpdateState state);

// Starts the automatic checker (none for a packaged program); its stop cancels a check under way.
UpdateCheckerHandle receiver_update_checker(std::shared_ptr<records::SharedStatus> status);

// The released receiver's acknowledgement for the job's updater, written once this receiver has let go of the
// installation: `file` in the job folder, with `role`, naming this process and its executable's digest.
Result<void> write_receiver_released_marker(const update::ActiveUpdateJob& job, std::string_view file,
                                            std::string_view role);

// The update client's steps in the tray: the restarted receiver's start-up and the hand-over of a prepared job.
tray::UpdateSteps receiver_tray_update_steps();

} // namespace tessaline::startup
