#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/config/config.hpp"
#include "app/core/coordinator.hpp"
#include "app/records/status_record.hpp"
#include "app/tray/tray_loop.hpp"
#include "app/update/active_update_job.hpp"
#include "support/result.hpp"

namespace tessaline::startup {

// One receiver per session.
inline constexpr std::string_view receiver_mutex_name = "Local\\Brantmoor.Tessaline.Receiver.v1";
inline constexpr std::string_view settings_already_open_argument = "--settings-already-open";
inline constexpr std::string_view blocked_by_update_prefix = "Tessaline startup blocked by update: ";
inline constexpr std::string_view released_marker_file = "receiver-released.json";
inline constexpr std::string_view released_marker_role = "receiver-released";

// The automatic update checker's thread, or nothing (a packaged installation, or a receiver without a checker).
struct UpdateCheckerHandle {
  std::function<void()> stop; // closes its stop channel and joins the thread
};

// What the start-up calls out to. default_receiver_services() gives the receiver's own; tests replace members.
struct ReceiverServices {
  // Blocked: an error (the receiver must not start); nothing: start normally; a job: an update restart. Takes the
  // arguments after the program's name.
  std::function<Result<std::optional<update::ActiveUpdateJob>>(std::span<const std::string>)> check_update_startup;
  // Builds the process logger from the environment and installs it.
  std::function<void()> start_logging;
  std::function<config::Config()> load_config;
  // Reads config.toml without creating it: nothing when it does not exist.
  std::function<Result<std::optional<config::Config>>()> read_existing_config;
  // Records that the first-run Settings window was presented; the configuration as stored.
  std::function<Result<config::Config>()> remember_first_run;
  std::function<void()> set_dpi_awareness;
  // The input thread's body: the coordinator on its own runtime, to its end.
  std::function<Result<void>(core::CoordinatorInputs)> run_input_thread;
  std::function<UpdateCheckerHandle(std::shared_ptr<records::SharedStatus>)> start_update_checker;
  // The tray's message loop on the main thread.
  std::function<Result<tray::TrayOutcome>(tray::TrayInputs)> run_tray;
  std::function<Result<void>(const update::ActiveUpdateJob&, std::string_view file, std::string_view role)>
      write_receiver_released_marker;
  // How long the main thread gives the coordinator to acknowledge Shutdown.
  std::chrono::milliseconds acknowledgement_wait = std::chrono::seconds(15);
};

// The receiver's own services: the update start-up gate, the automatic update checker over HTTPS, and the rest.
ReceiverServices default_receiver_services();

// True only on a first run when no argument after the program path is exactly "--settings-already-open".
bool should_open_settings_at_start(bool first_run, std::span<const std::string> arguments);

// The receiver from its first instruction to its exit. `arguments` holds the program path first. Success ends the
// process with 0 (a start blocked by an update, or a second instance, included).
Result<void> receiver_main(std::span<const std::string> arguments, ReceiverServices services);

// The exit code for receiver_main's result: 0, or 1 after "Error: " and the error on standard error.
int receiver_exit_code(const Result<void>& result);

} // namespace tessaline::startup
