#include "app/startup/receiver_main.hpp"

#include <cstdio>
#include <exception>
#include <thread>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "app/config/config_debug.hpp"
#include "app/tray/blocking_wait.hpp"
#include "app/update/startup_arguments.hpp"
#include "app/version/product_version.hpp"
#include "platform/named_mutex.hpp"

namespace tessaline::startup {
namespace {

void write_stderr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// The input thread's outcome as the main thread reads it after the join.
struct InputThreadOutcome {
  bool panicked = false;
  Result<void> result;
};

Result<std::thread> start_input_thread(ReceiverServices& services, core::CoordinatorInputs inputs,
                                       InputThreadOutcome& outcome) {
  try {
    return std::thread([&outcome, run = services.run_input_thread, inputs = std::move(inputs)]() mutable {
      try {
        outcome.result = run(std::move(inputs));
      } catch (...) {
        // What was thrown is of no use to the user; that the coordinator died is.
        outcome.panicked = true;
      }
    });
  } catch (const std::exception& error) {
    return fail("could not start the input thread: {}", error.what());
  }
}

Result<tray::TrayOutcome> run_tray_guarded(ReceiverServices& services, tray::TrayInputs inputs) {
  try {
    return services.run_tray(std::move(inputs));
  } catch (const std::exception& error) {
    // The input thread still has to be stopped and joined, so a throwing tray ends as a tray error.
    return fail("tray failed: {}", error.what());
  } catch (...) {
    return fail("tray failed");
  }
}

} // namespace

bool should_open_settings_at_start(bool first_run, std::span<const std::string> arguments) {
  if (!first_run)
    return false;
  for (std::size_t index = 1; index < arguments.size(); ++index) {
    if (arguments[index] == settings_already_open_argument)
      return false;
  }
  return true;
}

Result<void> receiver_main(std::span<const std::string> arguments, ReceiverServices services) {
  // An update in progress owns the installation: leave before touching anything.
  auto gate = services.check_update_startup(update::collect_startup_arguments(arguments));
  if (!gate) {
    write_stderr(fmt::format("{}{}\n", blocked_by_update_prefix, gate.error().message));
    return {};
  }
  std::optional<update::ActiveUpdateJob> update_job = std::move(*gate);

  // One receiver per session; a second start leaves quietly.
  auto single_instance = TRY(platform::try_acquire_named_mutex(receiver_mutex_name));
  if (!single_instance)
    return {};

  // Logging first, so that everything after it is in the log.
  services.start_logging();
  spdlog::info("{}", version::version_line());

  // The configuration: after an update the saved one must be there as it was; otherwise it is loaded.
  config::Config config;
  if (update_job) {
    auto existing = TRY(services.read_existing_config());
    if (!existing)
      return fail("saved settings are missing during update restart");
    config = std::move(*existing);
  } else {
    config = services.load_config();
  }
  spdlog::info("config: {}", config::debug_string(config));

  // The status the tray, the coordinator and the status file share, and the tray's command channel to the
  // coordinator.
  auto status = std::make_shared<records::SharedStatus>();
  if (auto record = records::lock_status(*status))
    (*record)->pencil_mapping = config.pencil_mapping;
  auto [commands, command_receiver] = core::make_command_channel();

  // A first run opens the settings window (unless one is open already) and is remembered, so the next start is
  // not one.
  const bool first_run = !config.initial_setup_presented && !config.pencil_test_completed;
  if (first_run) {
    if (auto remembered = services.remember_first_run())
      config = std::move(*remembered);
    else
      spdlog::warn("[config] failed to remember first-run Settings: {}", remembered.error().message);
  }
  const bool open_settings = should_open_settings_at_start(first_run, arguments);

  // Physical pixels everywhere, before any window or display is read.
  services.set_dpi_awareness();

  // After an update the coordinator and the tray wait for each other before they start; the power session's
  // state goes from the tray's window to the coordinator.
  std::optional<core::UpdateStartupBarrier> barrier;
  if (update_job)
    barrier = core::make_update_startup_barrier();
  auto [power_sender, power_receiver] = channels::watch(core::PowerSessionState{});

  // The coordinator on its own input thread.
  std::optional<core::CoordinatorBarrier> coordinator_barrier;
  std::optional<core::TrayBarrier> tray_barrier;
  if (barrier) {
    coordinator_barrier = std::move(barrier->coordinator);
    tray_barrier = std::move(barrier->tray);
  }
  InputThreadOutcome input_outcome;
  auto input_thread =
      TRY(start_input_thread(services,
                             core::CoordinatorInputs{config, status, std::move(command_receiver),
                                                     std::move(coordinator_barrier), std::move(power_receiver)},
                             input_outcome));

  // The automatic update checker.
  auto checker = services.start_update_checker(status);

  // The tray owns the main thread until the user quits.
  auto tray_result = run_tray_guarded(services, tray::TrayInputs{status, commands, open_settings, update_job,
                                                                 std::move(tray_barrier), std::move(power_sender)});

  // Ask the coordinator to stop; a coordinator that already ended drops the command.
  auto [acknowledgement, acknowledged] = channels::oneshot<core::Signal>();
  (void)commands.try_send(core::CoordinatorCommand{core::CoordinatorCommand::Shutdown{std::move(acknowledgement)}});
  { [[maybe_unused]] auto dropped = std::move(commands); }

  // No update check runs while the coordinator stops.
  if (checker.stop)
    checker.stop();

  // After a hand-over the coordinator already answered the tray; its shutdown is not waited for.
  const auto* release = tray_result ? std::get_if<tray::HandOver>(&*tray_result) : nullptr;
  if (release == nullptr)
    (void)tray::wait_until_ready(acknowledged, services.acknowledgement_wait);

  // The coordinator has stopped or is stopping: wait for its thread.
  input_thread.join();

  // The outcome: a coordinator that died, then a tray error, then the coordinator's error; after a hand-over the
  // marker that tells the updater this receiver let go.
  Result<void> result;
  if (input_outcome.panicked)
    result = fail("coordinator thread panicked");
  else if (!tray_result)
    result = std::unexpected(tray_result.error());
  else if (!input_outcome.result)
    result = std::unexpected(input_outcome.result.error());
  else if (release != nullptr)
    result = services.write_receiver_released_marker(release->job, released_marker_file, released_marker_role);
  (void)single_instance->release();
  return result;
}

int receiver_exit_code(const Result<void>& result) {
  if (result)
    return 0;
  write_stderr(fmt::format("Error: {}\n", result.error().message));
  return 1;
}

} // namespace tessaline::startup
